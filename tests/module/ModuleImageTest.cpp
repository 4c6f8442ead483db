// The shipped file itself: what the loader and an integrator see of it.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>

#include "AgentTree.h"
#include "ModuleFile.h"

namespace {

using namespace zr::test;

DWORD CountOwnThreads() {
  DWORD count = 0;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

TEST(ModuleImage, IsA32BitDllWithExactlyOneUndecoratedExport) {
  const PeImage image = ReadPeImage(ReadFileBytes(ModulePath()));
  EXPECT_EQ(image.machine, static_cast<unsigned>(IMAGE_FILE_MACHINE_I386));
  EXPECT_TRUE(image.isDll);
  EXPECT_EQ(image.exportNames, std::vector<std::string>{"UDiskCtrl"});
}

// Only DLLs that every Windows installation has in its system folder: the
// integrator copies one file.
TEST(ModuleImage, ImportsOnlySystemDlls) {
  const PeImage image = ReadPeImage(ReadFileBytes(ModulePath()));
  ASSERT_FALSE(image.importedDlls.empty());
  EXPECT_TRUE(image.delayImportedDlls.empty());
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  for (const std::string& dll : image.importedDlls) {
    SCOPED_TRACE(dll);
    const std::string name = Lower(dll);
    EXPECT_EQ(name.rfind("lib", 0), std::string::npos) << "a MinGW runtime DLL";
    EXPECT_EQ(name.find("stdc++"), std::string::npos);
    EXPECT_EQ(name.find("winpthread"), std::string::npos);
    EXPECT_TRUE(Exists(std::wstring(system) + L"\\" + std::wstring(dll.begin(), dll.end())))
        << "not in the system folder";
  }
}

TEST(ModuleImage, CarriesAVersionResource) {
  const std::wstring path = ModulePath();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  wchar_t* name = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\OriginalFilename",
                               reinterpret_cast<void**>(&name), &length));
  EXPECT_STREQ(name, L"ZRUDiskCtrl.dll");
}

TEST(ModuleImage, LoadingAndUnloadingStartsNothing) {
  const DWORD threadsBefore = CountOwnThreads();
  AgentTree tree;  // a policy to act on, were anything to run
  HMODULE module = ::LoadLibraryW(ModulePath().c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(::GetProcAddress(module, "UDiskCtrl"), nullptr);
  ::Sleep(200);
  EXPECT_EQ(CountOwnThreads(), threadsBefore);
  EXPECT_TRUE(::FreeLibrary(module));
  // Only a started module pins itself: this one is gone again.
  EXPECT_EQ(::GetModuleHandleW(ModulePath().c_str()), nullptr);
  EXPECT_FALSE(Exists(tree.install() + L"\\Data\\UsbWhiteList.ini"));
}

}  // namespace
