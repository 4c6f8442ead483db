// Decimal conversion of INI values (see IniValue.h for the contract).
#include "log/IniValue.h"

#include <climits>
#include <cwctype>

namespace zr {

// Works in a 64-bit value and narrows it only at the end, so text without digits, such as "abc" or
// "-", falls through as 0.
int ParseIniInteger(const wchar_t* text) {
  if (text == nullptr) return 0;
  const wchar_t* p = text;
  while (*p != L'\0' && std::iswspace(static_cast<wint_t>(*p))) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') {
    negative = (*p == L'-');
    ++p;
  }
  long long value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + (*p - L'0');
    // Clamping per digit keeps endless digits from overflowing; 2147483648 still lets
    // "-2147483648" through exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace zr
