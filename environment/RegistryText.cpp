// Registry strings in fixed path buffers (see RegistryText.h).
#include "RegistryText.h"

namespace zr {

// Queries once, then writes the terminator itself or, when the buffer is full, looks for a stored
// one.
bool ReadRegistryText(HKEY key, const wchar_t* valueName, wchar_t (&buffer)[kPathChars], DWORD& type) {
  type = REG_NONE;
  DWORD bytes = kPathChars * sizeof(wchar_t);
  if (::RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS) {
    return false;
  }
  // Rounds down: 7 bytes give 3 units, and the terminator then overwrites the odd byte.
  const std::size_t units = bytes / sizeof(wchar_t);
  if (units < kPathChars) {
    buffer[units] = L'\0';
    return true;
  }
  return BoundedLength(buffer, kPathChars) < kPathChars;
}

}  // namespace zr
