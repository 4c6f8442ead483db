/*
 * Adds and removes a drive letter by sending the mount manager a request laid out by hand. define
 * turns the Windows folder into a Unix path, sends it and remembers the letter once the call
 * succeeds; remove sends the same request without a path. An object remembers one letter, so call
 * remove before defining another.
 */
#include "WineMountedDrive.h"

#include <cstring>
#include <vector>

#include "environment/UniqueResource.h"

namespace zr::test {

namespace {

// As Wine's include/ddk/mountmgr.h lays the request out: the fixed part,
// then the strings it names by offset (here only the mount point, a
// NUL-ended byte string).
struct MountManagerUnixDrive {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;  // lower case
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
// Four 4-byte fields make 16, the 8-byte device 24, and four 2-byte fields 32, with no padding.
static_assert(sizeof(MountManagerUnixDrive) == 32, "the mount manager's request layout");

// CTL_CODE(MOUNTMGRCONTROLTYPE 0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS).
constexpr DWORD kDefineUnixDrive = (0x6Du << 16) | (0x3u << 14) | (32u << 2);

// Wine's kernel32 names the Unix path of a Windows one.
std::string UnixPath(const std::wstring& windowsPath) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  // The function is looked up at run time because Windows does not export it; there the pointer is
  // null and the path comes back empty.
  const auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return {};
  char* path = toUnix(windowsPath.c_str());
  if (path == nullptr) return {};
  // The text is copied before the buffer, which Wine takes from the process heap, is freed.
  std::string unix = path;
  ::HeapFree(::GetProcessHeap(), 0, path);
  return unix;
}

}  // namespace

wchar_t WineMountedDrive::FreeLetter(wchar_t from) {
  const DWORD taken = ::GetLogicalDrives();
  for (wchar_t letter = from; letter <= L'Y'; ++letter) {
    // Bit 0 stands for A. With A, C and D taken the mask is 1101 in binary, so a search from C
    // skips bits 2 and 3 and returns E.
    if ((taken & (1u << (letter - L'A'))) == 0) return letter;
  }
  return 0;
}

bool WineMountedDrive::Send(wchar_t letter, UINT type, const std::string& unixFolder, DWORD& error) {
  const UniqueFileHandle manager(::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!manager) {
    error = ::GetLastError();
    return false;
  }
  // The extra zero byte ends the string, since only the characters are copied in: a 6-character
  // path gives 32 + 6 + 1 = 39 bytes.
  std::vector<unsigned char> request(sizeof(MountManagerUnixDrive) + unixFolder.size() + 1, 0);
  MountManagerUnixDrive head = {};
  head.size = static_cast<ULONG>(request.size());
  head.type = type;
  head.letter = static_cast<WCHAR>(letter - L'A' + L'a');
  // A removal has no path, and offset 0 says so.
  head.mountPointOffset = unixFolder.empty() ? 0 : static_cast<USHORT>(sizeof(MountManagerUnixDrive));
  std::memcpy(request.data(), &head, sizeof(head));
  std::memcpy(request.data() + sizeof(head), unixFolder.c_str(), unixFolder.size());
  DWORD returned = 0;
  if (!::DeviceIoControl(manager.get(), kDefineUnixDrive, request.data(), static_cast<DWORD>(request.size()), nullptr,
                         0, &returned, nullptr)) {
    error = ::GetLastError();
    return false;
  }
  return true;
}

bool WineMountedDrive::define(wchar_t letter, UINT type, const std::wstring& folder, std::string& error) {
  const std::string unixFolder = UnixPath(folder);
  if (unixFolder.empty()) {
    error = "no Unix path for the folder (not Wine?)";
    return false;
  }
  DWORD code = 0;
  if (!Send(letter, type, unixFolder, code)) {
    error = "the mount manager refused the drive: error " + std::to_string(code);
    return false;
  }
  letter_ = letter;
  return true;
}

bool WineMountedDrive::remove() {
  if (letter_ == 0) return true;
  DWORD code = 0;
  const bool removed = Send(letter_, DRIVE_NO_ROOT_DIR, std::string(), code);
  // The letter is forgotten even when the call fails, so the destructor does not send the request
  // again.
  letter_ = 0;
  return removed;
}

}  // namespace zr::test
