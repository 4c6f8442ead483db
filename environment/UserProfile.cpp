// A user's profile folder from the system's own record (see UserProfile.h).
#include "environment/UserProfile.h"

#include <sddl.h>

#include "RegistryText.h"
#include "environment/UniqueResource.h"

namespace zr {

namespace {

constexpr const wchar_t* kProfileListKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr const wchar_t* kProfileImagePathValue = L"ProfileImagePath";
// The system keeps the list in the native view; a 32-bit process reads it there.
constexpr REGSAM kProfileListAccess = KEY_READ | KEY_WOW64_64KEY;

// The token's user as a SID string ("S-1-5-21-..."), owned by `text`.
bool UserSidText(HANDLE token, UniqueLocalText& text) {
  DWORD size = 0;
  if (::GetTokenInformation(token, TokenUser, nullptr, 0, &size) || size == 0) return false;
  const UniqueHeapBlock info(::HeapAlloc(::GetProcessHeap(), 0, size));
  if (!info || !::GetTokenInformation(token, TokenUser, info.get(), size, &size)) return false;
  return ::ConvertSidToStringSidW(static_cast<TOKEN_USER*>(info.get())->User.Sid, text.put()) != FALSE;
}

}  // namespace

bool ReadUserProfileFolder(HANDLE token, wchar_t (&folder)[kPathChars]) {
  UniqueLocalText sid;
  if (!UserSidText(token, sid)) return false;
  UniqueRegKey list;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, kProfileListAccess, list.put()) != ERROR_SUCCESS) {
    return false;
  }
  UniqueRegKey entry;
  if (::RegOpenKeyExW(list.get(), sid.get(), 0, kProfileListAccess, entry.put()) != ERROR_SUCCESS) return false;

  DWORD type = REG_NONE;
  if (!ReadRegistryText(entry.get(), kProfileImagePathValue, folder, type)) return false;
  if (type == REG_SZ) return true;
  if (type != REG_EXPAND_SZ) return false;
  wchar_t stored[kPathChars] = {};
  if (!CopyText(stored, folder)) return false;
  // The count includes the terminator; beyond the buffer, nothing usable was written.
  const DWORD expanded = ::ExpandEnvironmentStringsW(stored, folder, kPathChars);
  return expanded != 0 && expanded <= kPathChars;
}

}  // namespace zr
