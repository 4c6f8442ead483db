/*
 * Builds each tree under a fresh temp folder and publishes its install path in the registry
 * through Win32 calls. The constructor makes the folders before it sets InstallPath, and the
 * destructor removes the key before the folders, so the value is there only while the tree is
 * meant to exist. Failing to create the key, set the value or open a file for writing throws
 * std::runtime_error, which stops a test at its setup.
 */
#include "AgentTree.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zr::test {

namespace {

constexpr const wchar_t* kAgentKey = L"SOFTWARE\\Orlix Labs\\QDM";

REGSAM ViewFlag(RegistryView view) { return view == RegistryView::k32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

std::wstring TempRoot() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // Process id and counter keep the roots apart: the first two trees of process 812 end in
  // zr-812-1 and zr-812-2.
  static int counter = 0;
  return std::wstring(temp) + L"zr-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

}  // namespace

void SetInstallPathRaw(const void* data, DWORD bytes, DWORD type, RegistryView view) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, nullptr, 0, KEY_ALL_ACCESS | ViewFlag(view),
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create the agent key");
  }
  // The status is kept until the key is closed, so the throw below leaves no handle open.
  const LSTATUS status =
      ::RegSetValueExW(key, L"InstallPath", 0, type, static_cast<const BYTE*>(data), bytes);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set InstallPath");
}

void SetInstallPath(const std::wstring& value, RegistryView view) {
  // The byte count includes the terminator: a path of 8 characters is stored as (8 + 1) * 2 = 18
  // bytes.
  SetInstallPathRaw(value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)), REG_SZ, view);
}

void RemoveAgentKey() {
  for (RegistryView view : {RegistryView::k32, RegistryView::k64}) {
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, ViewFlag(view), 0);
  }
}

DWORD StoredInstallPathBytes(RegistryView view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, KEY_QUERY_VALUE | ViewFlag(view), &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD bytes = 0;
  // Without a data buffer the call only reports the size.
  if (::RegQueryValueExW(key, L"InstallPath", nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) bytes = 0;
  ::RegCloseKey(key);
  return bytes;
}

std::wstring FollowedByNoTerminator(const std::wstring& text) { return text + L'#'; }

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write test file");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteUtf16File(const std::wstring& path, const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : text) {
    // Low byte first: L'A' (0x0041) becomes 41 00.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  WriteFileBytes(path, bytes);
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

AgentTree::AgentTree() : root_(TempRoot()) {
  install_ = root_ + L"\\Agent";
  makeFolder(L"Data\\LocalSet");
  SetInstallPath(install_);
}

AgentTree::~AgentTree() {
  RemoveAgentKey();
  std::error_code ignored;
  // The error_code overload reports a failure instead of throwing out of the destructor.
  std::filesystem::remove_all(std::filesystem::path(root_), ignored);
}

void AgentTree::makeFolder(const std::wstring& relative) const {
  std::filesystem::create_directories(std::filesystem::path(path(relative)));
}

void AgentTree::writeDebugConfig(const std::wstring& content) const {
  WriteUtf16File(localSet() + L"\\KVROutputDebugConfig.ini", content);
}

void AgentTree::enableDebug(const std::wstring& category, const std::wstring& value) const {
  const std::wstring file = localSet() + L"\\KVROutputDebugConfig.ini";
  // WritePrivateProfileStringW creates a missing file as ANSI; starting from one that holds just
  // the mark keeps it UTF-16, so category names outside the code page survive.
  if (!Exists(file)) WriteUtf16File(file, L"");
  ::WritePrivateProfileStringW(category.c_str(), L"OutputDebug", value.c_str(), file.c_str());
}

}  // namespace zr::test
