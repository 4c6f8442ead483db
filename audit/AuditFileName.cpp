// Temporary and final audit file names (see AuditFileName.h).
#include "AuditFileName.h"

#include <cwchar>

#include "audit/AuditPlatform.h"

namespace zr {

std::wstring FinalAuditName(const std::wstring& temporaryName) {
  std::size_t end = temporaryName.size();
  // The dot stops the run; a name without one, such as "\tmp", would be cut back to its backslash.
  while (end > 0) {
    const wchar_t c = temporaryName[end - 1];
    if (c != L't' && c != L'm' && c != L'p') break;
    --end;
  }
  return temporaryName.substr(0, end) + L"xml";
}

std::wstring FallbackAuditName(const SYSTEMTIME& t, int number) {
  // 5 + 4 + 5 * 2 + 3 + 11 + 4 characters at the very most.
  wchar_t name[64] = {};
  // _snwprintf writes no terminator when the text fills the count, so the limit of 63 keeps the
  // last zeroed element as one.
  _snwprintf(name, 63, L"\\%s%04d%02d%02d%02d%02d%02d%03d%i.tmp", L"SOAu", t.wYear, t.wMonth, t.wDay,
             t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, number);
  return name;
}

std::wstring FallbackNameSource::Next() {
  // The local time is also read just once, so later names from this object differ only in the
  // drawn number.
  if (!seeded_) {
    AuditCalls().seedRandom(static_cast<unsigned>(AuditCalls().calendarTime()));
    AuditCalls().getLocalTime(&time_);
    seeded_ = true;
  }
  return FallbackAuditName(time_, AuditCalls().drawRandom());
}

}  // namespace zr
