// The system's real record of this process's user's profile folder,
// "ProfileImagePath" of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\
// ProfileList\<SID> (64-bit view). Under Wine it names C:\users\<name> for the
// prefix's user, who is also the shell's. A test points it elsewhere, stores
// odd bytes or removes it; the value is put back as it was when the scope ends.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zr::test {

class ProfileRecord {
 public:
  ProfileRecord();
  ~ProfileRecord();
  ProfileRecord(const ProfileRecord&) = delete;
  ProfileRecord& operator=(const ProfileRecord&) = delete;

  // The SID of this process's user, as the record's key names it.
  const std::wstring& sid() const { return sid_; }
  // The folder the record named when the scope began (empty when none).
  const std::wstring& original() const { return originalText_; }

  // The record names `folder`, stored with its terminator.
  void pointTo(const std::wstring& folder, DWORD type = REG_SZ) const;
  // Exactly these bytes, with this type.
  void setRaw(const void* data, DWORD bytes, DWORD type) const;
  // No "ProfileImagePath" at all.
  void remove() const;
  // How many bytes the record holds now (0 when it is missing).
  DWORD storedBytes() const;

 private:
  std::wstring sid_;
  std::wstring key_;
  bool hadValue_ = false;
  DWORD originalType_ = REG_NONE;
  std::vector<BYTE> originalBytes_;
  std::wstring originalText_;
};

}  // namespace zr::test
