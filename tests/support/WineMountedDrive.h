// A drive letter added to Wine while a process runs, as winecfg adds one:
// through the mount manager (IOCTL_MOUNTMGR_DEFINE_UNIX_DRIVE on
// \\.\MountPointManager) with a Unix folder as its mount point. Wine keeps
// it (a dosdevices link and its registry entry) until it is removed with the
// same call and the type DRIVE_NO_ROOT_DIR, which the owner does when it goes.
// Wine's own interface: on Windows the mount manager answers none of this.
#pragma once

#include <windows.h>

#include <string>

namespace zr::test {

class WineMountedDrive {
 public:
  WineMountedDrive() = default;
  ~WineMountedDrive() { remove(); }
  WineMountedDrive(const WineMountedDrive&) = delete;
  WineMountedDrive& operator=(const WineMountedDrive&) = delete;

  // The first letter from `from` to Y that no drive holds; 0 for none.
  static wchar_t FreeLetter(wchar_t from);
  // Makes `letter` a drive of `type` on the Unix folder behind the Windows
  // folder `folder`. False with `error` saying why (no mount manager, no
  // Unix path for the folder, the call refused).
  bool define(wchar_t letter, UINT type, const std::wstring& folder, std::string& error);
  // Takes the letter away again; true when there was none or it went.
  bool remove();
  wchar_t letter() const { return letter_; }

 private:
  static bool Send(wchar_t letter, UINT type, const std::string& unixFolder, DWORD& error);

  wchar_t letter_ = 0;
};

}  // namespace zr::test
