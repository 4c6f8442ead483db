#include "FolderLink.h"

#include <windows.h>

#include <algorithm>

#include "environment/UniqueResource.h"

namespace zr::test {

namespace {

using UnixNameOf = char*(CDECL*)(LPCWSTR);

UnixNameOf UnixNameCall() {
  static const auto call = reinterpret_cast<UnixNameOf>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return call;
}

// The Unix path of a Windows path, quoted for the command line; empty when
// it cannot be had. Wine hands out the name on the process heap.
std::wstring QuotedUnixPath(const std::wstring& path) {
  const UnixNameOf call = UnixNameCall();
  if (call == nullptr) return L"";
  char* unixName = call(path.c_str());
  if (unixName == nullptr) return L"";
  const std::string narrow(unixName);
  ::HeapFree(::GetProcessHeap(), 0, unixName);
  return L"\"" + std::wstring(narrow.begin(), narrow.end()) + L"\"";
}

// Starts a Unix program (Wine runs ELF programs itself). Wine gives no
// process that can be waited for, nor its exit code, so callers poll for what
// the program does.
bool StartUnix(std::wstring commandLine) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  return true;
}

// Polls `done` for up to ten seconds.
template <typename Done>
bool Eventually(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    ::Sleep(10);
  }
  return false;
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool FolderLinksAvailable() { return UnixNameCall() != nullptr; }

bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  const std::wstring unixTarget = QuotedUnixPath(target);
  const std::wstring unixLink = QuotedUnixPath(link);
  if (unixTarget.empty() || unixLink.empty()) return false;
  return StartUnix(L"/bin/ln -s " + unixTarget + L" " + unixLink) && Eventually([&] { return IsLink(link); });
}

bool RemoveFolderLink(const std::wstring& link) {
  if (!IsLink(link)) return false;
  const std::wstring unixLink = QuotedUnixPath(link);
  return !unixLink.empty() && StartUnix(L"/bin/rm -f " + unixLink) &&
         Eventually([&] { return ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

FolderLinks::~FolderLinks() {
  for (const std::wstring& link : links_) RemoveFolderLink(link);
}

bool FolderLinks::make(const std::wstring& link, const std::wstring& target) {
  if (!MakeFolderLink(link, target)) return false;
  links_.push_back(link);
  return true;
}

bool FolderLinks::remove(const std::wstring& link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  return RemoveFolderLink(link);
}

}  // namespace zr::test
