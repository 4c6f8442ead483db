// A folder of its own for each host-simulator test, under the temporary
// folder, removed with everything in it when the test ends.
#pragma once

#include <windows.h>

#include <string>

#include "tools/ToolText.h"

namespace zr::tools::test {

class ToolTestFolder {
 public:
  ToolTestFolder() {
    static int counter = 0;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"zr-tools-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    RemoveTree(path_);
    CreateFolders(path_);
  }
  ~ToolTestFolder() { RemoveTree(path_); }
  ToolTestFolder(const ToolTestFolder&) = delete;
  ToolTestFolder& operator=(const ToolTestFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring path(const std::wstring& name) const { return path_ + L"\\" + name; }

  // Writes the bytes as they stand.
  std::wstring write(const std::wstring& name, const std::string& bytes) const {
    const std::wstring file = path(name);
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (handle != INVALID_HANDLE_VALUE) {
      ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      ::CloseHandle(handle);
    }
    return file;
  }

 private:
  std::wstring path_;
};

}  // namespace zr::tools::test
