// Windows backend of the XML library's platform interface.
#include <windows.h>

#include <cwchar>

#include "TextPlatform.h"

namespace zr::xml {

static_assert(sizeof(wchar_t) == sizeof(XmlChar), "UTF-16 on both sides");

namespace {
const wchar_t* Wide(const XmlChar* text) { return reinterpret_cast<const wchar_t*>(text); }
}  // namespace

std::int32_t AnsiCodePage() { return static_cast<std::int32_t>(::GetACP()); }

std::FILE* OpenFileByName(const XmlString& name, const char* mode) {
  // A name holding NUL would open a shorter name.
  if (name.find(u'\0') != XmlString::npos) {
    ::SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  wchar_t wideMode[4] = {};
  for (int i = 0; i < 3 && mode[i]; ++i) wideMode[i] = static_cast<wchar_t>(mode[i]);
  return ::_wfopen(Wide(name.c_str()), wideMode);
}

bool SeekFile(std::FILE* file, std::int64_t offset, int origin) {
  // The C runtime leaves the last error as the failed file call set it,
  // but not on every path: a failure without one reports "invalid handle".
  ::SetLastError(ERROR_SUCCESS);
  if (::_fseeki64(file, offset, origin) == 0) return true;
  if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

std::int64_t TellFile(std::FILE* file) {
  ::SetLastError(ERROR_SUCCESS);
  const std::int64_t at = ::_ftelli64(file);
  if (at < 0 && ::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_INVALID_HANDLE);
  return at;
}

std::int32_t LastErrorCode() { return static_cast<std::int32_t>(::GetLastError()); }

XmlString ErrorMessage(std::int32_t code) {
  wchar_t message[100] = {};
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, message, 100, nullptr);
  if (n == 0) return {};
  return XmlString(reinterpret_cast<const XmlChar*>(message), n < 100 ? n : 99);
}

std::int32_t WideToMultiByte(std::int32_t codePage, const XmlChar* source, std::int32_t length, char* target,
                             std::int32_t capacity, bool* loss) {
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(static_cast<UINT>(codePage), 0, Wide(source), length, target,
                                      target ? capacity : 0, nullptr, loss ? &usedDefault : nullptr);
  if (loss) *loss = usedDefault != FALSE;
  return n;
}

std::int32_t MultiByteToWide(std::int32_t codePage, const char* source, std::int32_t length, XmlChar* target,
                             std::int32_t capacity) {
  return ::MultiByteToWideChar(static_cast<UINT>(codePage), 0, source, length, reinterpret_cast<wchar_t*>(target),
                               target ? capacity : 0);
}

bool IsLeadByte(std::int32_t codePage, unsigned char byte) {
  return ::IsDBCSLeadByteEx(static_cast<UINT>(codePage == 0 ? AnsiCodePage() : codePage), byte) != FALSE;
}

// Large pages need a privilege (SeLockMemoryPrivilege) that the host's
// account is not expected to hold, and the module's documents are small.
void AdviseLargeBuffer(void*, std::size_t) {}

}  // namespace zr::xml
