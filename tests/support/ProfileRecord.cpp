/*
 * Keeps the profile path value of the current user as raw bytes with its type, so that the
 * destructor can write back exactly what was there. The key's path is built once from the user's
 * SID, and each operation opens the key anew and closes it on return. pointTo goes through setRaw,
 * as does the restoring write.
 */
#include "ProfileRecord.h"

#include <sddl.h>

#include <cwchar>

#include "environment/UniqueResource.h"

namespace zr::test {

namespace {

constexpr const wchar_t* kProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
constexpr const wchar_t* kValue = L"ProfileImagePath";

std::wstring ProcessUserSid() {
  UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  BYTE info[512] = {};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, info, sizeof(info), &size)) return {};
  UniqueLocalText text;
  // The SID pointer leads into info, so that buffer must live until the conversion is done.
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info)->User.Sid, text.put())) return {};
  return text.get();
}

}  // namespace

// sid_ must stay declared before key_, which is built from it.
ProfileRecord::ProfileRecord() : sid_(ProcessUserSid()), key_(kProfileList + sid_) {
  UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) !=
      ERROR_SUCCESS) {
    // hadValue_ stays false on each early return, and the destructor then deletes the value
    // instead of writing one.
    return;
  }
  DWORD bytes = 0;
  if (::RegQueryValueExW(key.get(), kValue, nullptr, &originalType_, nullptr, &bytes) != ERROR_SUCCESS) return;
  originalBytes_.resize(bytes);
  if (::RegQueryValueExW(key.get(), kValue, nullptr, &originalType_, originalBytes_.data(), &bytes) !=
      ERROR_SUCCESS) {
    originalBytes_.clear();
    return;
  }
  // The second query sets bytes to the length it really stored.
  originalBytes_.resize(bytes);
  hadValue_ = true;
  // The division drops an odd last byte, so 7 bytes give 3 characters; originalBytes_ still holds
  // all 7.
  originalText_.assign(reinterpret_cast<const wchar_t*>(originalBytes_.data()), bytes / sizeof(wchar_t));
  while (!originalText_.empty() && originalText_.back() == L'\0') originalText_.pop_back();
}

ProfileRecord::~ProfileRecord() {
  if (hadValue_) {
    setRaw(originalBytes_.data(), static_cast<DWORD>(originalBytes_.size()), originalType_);
  } else {
    remove();
  }
}

void ProfileRecord::pointTo(const std::wstring& folder, DWORD type) const {
  // The size is in bytes with the terminator: a folder of 8 characters is stored as (8 + 1) * 2 =
  // 18.
  setRaw(folder.c_str(), static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)), type);
}

void ProfileRecord::setRaw(const void* data, DWORD bytes, DWORD type) const {
  UniqueRegKey key;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
    return;
  }
  ::RegSetValueExW(key.get(), kValue, 0, type, static_cast<const BYTE*>(data), bytes);
}

void ProfileRecord::remove() const {
  UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) !=
      ERROR_SUCCESS) {
    return;
  }
  ::RegDeleteValueW(key.get(), kValue);
}

DWORD ProfileRecord::storedBytes() const {
  UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) !=
      ERROR_SUCCESS) {
    return 0;
  }
  DWORD bytes = 0;
  if (::RegQueryValueExW(key.get(), kValue, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return 0;
  return bytes;
}

}  // namespace zr::test
