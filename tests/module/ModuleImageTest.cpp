// The shipped file itself (the stripped DLL in the release folder): what the
// loader and an integrator see of it, and the debug file it links to.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AgentTree.h"
#include "ModuleFile.h"
#include "ZRUDiskCtrlVersion.h"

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

// The build's release folder sits beside the folder of programs and the
// unstripped DLL.
std::wstring ReleaseFile(const wchar_t* name) {
  const std::wstring built = ModulePath();
  return built.substr(0, built.find_last_of(L'\\')) + L"\\..\\release\\" + name;
}
std::wstring ShippedPath() { return ReleaseFile(L"ZRUDiskCtrl.dll"); }

// What the section table and headers of a PE32 file say, as far as these
// tests need; names longer than 8 bytes ("/4") are looked up in the COFF
// string table, which the strip keeps for them.
struct Section {
  std::string name;
  DWORD rawOffset = 0;
  DWORD rawSize = 0;
};
struct Headers {
  DWORD symbolCount = 0;
  DWORD timeDateStamp = 0;
  WORD dllCharacteristics = 0;
  DWORD relocationBytes = 0;
  std::vector<Section> sections;
};

Headers ReadHeaders(const std::string& bytes) {
  Headers h;
  IMAGE_DOS_HEADER dos;
  if (bytes.size() < sizeof(dos)) throw std::runtime_error("no DOS header");
  std::memcpy(&dos, bytes.data(), sizeof(dos));
  IMAGE_NT_HEADERS32 nt;
  const auto ntOffset = static_cast<std::size_t>(dos.e_lfanew);
  if (bytes.size() < ntOffset + sizeof(nt)) throw std::runtime_error("no NT headers");
  std::memcpy(&nt, bytes.data() + ntOffset, sizeof(nt));
  h.symbolCount = nt.FileHeader.NumberOfSymbols;
  h.timeDateStamp = nt.FileHeader.TimeDateStamp;
  h.dllCharacteristics = nt.OptionalHeader.DllCharacteristics;
  h.relocationBytes = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
  const std::size_t strings = nt.FileHeader.PointerToSymbolTable + h.symbolCount * 18u;
  std::size_t at = ntOffset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i, at += sizeof(IMAGE_SECTION_HEADER)) {
    IMAGE_SECTION_HEADER header;
    if (bytes.size() < at + sizeof(header)) throw std::runtime_error("section table cut short");
    std::memcpy(&header, bytes.data() + at, sizeof(header));
    Section section;
    section.name.assign(reinterpret_cast<const char*>(header.Name), strnlen(reinterpret_cast<const char*>(header.Name), 8));
    if (section.name.size() > 1 && section.name[0] == '/') {
      const std::size_t name = strings + std::stoul(section.name.substr(1));
      if (name >= bytes.size()) throw std::runtime_error("section name outside the file");
      section.name = std::string(bytes.c_str() + name);
    }
    section.rawOffset = header.PointerToRawData;
    section.rawSize = header.SizeOfRawData;
    h.sections.push_back(section);
  }
  return h;
}

const Section* FindSection(const Headers& headers, const std::string& name) {
  for (const Section& s : headers.sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// The CRC-32 (reflected, polynomial 0xEDB88320) that a GNU debug link carries.
DWORD Crc32(const std::string& bytes) {
  DWORD crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

TEST(ModuleImage, IsA32BitDllWithExactlyOneUndecoratedExport) {
  const PeImage image = ReadPeImage(ReadFileBytes(ShippedPath()));
  EXPECT_EQ(image.machine, static_cast<unsigned>(IMAGE_FILE_MACHINE_I386));
  EXPECT_TRUE(image.isDll);
  EXPECT_EQ(image.exportNames, std::vector<std::string>{"UDiskCtrl"});
}

// Only DLLs that every Windows installation has in its system folder: the
// integrator copies one file.
TEST(ModuleImage, ImportsOnlySystemDlls) {
  const PeImage image = ReadPeImage(ReadFileBytes(ShippedPath()));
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

// What the file's Properties dialog and support tools show.
TEST(ModuleImage, CarriesACompleteVersionResource) {
  const std::wstring path = ShippedPath();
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
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(ZR_VERSION_MINOR, ZR_VERSION_MAJOR)));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, ZR_VERSION_PATCH)));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileFlagsMask, static_cast<DWORD>(VS_FFI_FILEFLAGSMASK));
  // A pre-release unless the commit carries the version's tag; a private
  // build, named so in PrivateBuild, unless the checkout was the commit.
  EXPECT_EQ(fixed->dwFileFlags & static_cast<DWORD>(VS_FF_PRERELEASE), ZR_BUILD_TAGGED ? 0u : VS_FF_PRERELEASE);
  EXPECT_EQ(fixed->dwFileFlags & static_cast<DWORD>(VS_FF_PRIVATEBUILD), ZR_BUILD_PRIVATE ? VS_FF_PRIVATEBUILD : 0u);
  EXPECT_EQ(fixed->dwFileFlags & ~static_cast<DWORD>(VS_FF_PRERELEASE | VS_FF_PRIVATEBUILD), 0u);
  const auto text = [&](const wchar_t* field, std::wstring& value) {
    wchar_t* found = nullptr;
    UINT units = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + field;
    if (!::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&found), &units)) return false;
    value = found;
    return true;
  };
  const std::pair<const wchar_t*, std::string> fields[] = {
      {L"CompanyName", ZR_COMPANY_NAME},
      {L"ProductName", ZR_PRODUCT_NAME},
      {L"FileDescription", ZR_FILE_DESCRIPTION},
      {L"FileVersion", ZR_VERSION_TEXT},
      {L"ProductVersion", ZR_VERSION_TEXT " " ZR_BUILD_COMMIT},
      {L"OriginalFilename", "ZRUDiskCtrl.dll"},
      {L"LegalCopyright", ZR_COPYRIGHT},
  };
  for (const auto& [field, expected] : fields) {
    SCOPED_TRACE(std::string(expected));
    ASSERT_FALSE(expected.empty());
    std::wstring value;
    ASSERT_TRUE(text(field, value));
    EXPECT_EQ(value, std::wstring(expected.begin(), expected.end()));
  }
  std::wstring copyright;
  ASSERT_TRUE(text(L"LegalCopyright", copyright));
  EXPECT_TRUE(std::regex_match(copyright, std::wregex(LR"(Copyright \(C\) (19|20)\d\d Orlix Labs)")));
  std::wstring privateBuild;
  EXPECT_EQ(text(L"PrivateBuild", privateBuild), ZR_BUILD_PRIVATE != 0);
  if (ZR_BUILD_PRIVATE) {
    EXPECT_FALSE(privateBuild.empty());
  }
}

// The shipped file holds no symbols and no debug sections; its debug link
// names the separate debug file beside it, whose CRC it carries.
TEST(ModuleImage, IsStrippedAndLinksItsDebugFile) {
#if defined(_MSC_VER)
  GTEST_SKIP() << "an MSVC build keeps its debug information in the PDB beside the DLL";
#endif
  const std::string shipped = ReadFileBytes(ShippedPath());
  const Headers headers = ReadHeaders(shipped);
  EXPECT_EQ(headers.symbolCount, 0u);
  for (const Section& section : headers.sections) {
    EXPECT_NE(section.name.rfind(".debug", 0), 0u) << section.name;
  }
  EXPECT_LT(shipped.size(), ReadFileBytes(ModulePath()).size());

  const Section* link = FindSection(headers, ".gnu_debuglink");
  ASSERT_NE(link, nullptr);
  ASSERT_LE(static_cast<std::size_t>(link->rawOffset) + link->rawSize, shipped.size());
  const std::string content = shipped.substr(link->rawOffset, link->rawSize);
  const std::string name = content.c_str();
  EXPECT_EQ(name, "ZRUDiskCtrl.dll.debug");
  const std::size_t crcAt = (name.size() + 1 + 3) / 4 * 4;
  ASSERT_GE(content.size(), crcAt + 4);
  DWORD crc = 0;
  std::memcpy(&crc, content.data() + crcAt, 4);

  const std::string debug = ReadFileBytes(ReleaseFile(L"ZRUDiskCtrl.dll.debug"));
  EXPECT_EQ(crc, Crc32(debug));
  const Headers debugHeaders = ReadHeaders(debug);
  EXPECT_GT(debugHeaders.symbolCount, 0u);
  EXPECT_NE(FindSection(debugHeaders, ".debug_info"), nullptr);
}

// Two builds of one commit give the same bytes: the link time is not
// recorded, in the shipped file or in its debug file.
TEST(ModuleImage, RecordsNoLinkTime) {
  EXPECT_EQ(ReadHeaders(ReadFileBytes(ShippedPath())).timeDateStamp, 0u);
  EXPECT_EQ(ReadHeaders(ReadFileBytes(ReleaseFile(L"ZRUDiskCtrl.dll.debug"))).timeDateStamp, 0u);
}

TEST(ModuleImage, AddressRandomisationAndNoExecuteDataAreOn) {
  const Headers headers = ReadHeaders(ReadFileBytes(ShippedPath()));
  EXPECT_TRUE(headers.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
  EXPECT_TRUE(headers.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
  // Without relocations the loader could not move the image.
  EXPECT_GT(headers.relocationBytes, 0u);
  EXPECT_NE(FindSection(headers, ".reloc"), nullptr);
}

TEST(ModuleImage, LoadingAndUnloadingStartsNothing) {
  const DWORD threadsBefore = CountOwnThreads();
  AgentTree tree;  // a policy to act on, were anything to run
  HMODULE module = ::LoadLibraryW(ShippedPath().c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(::GetProcAddress(module, "UDiskCtrl"), nullptr);
  ::Sleep(200);
  EXPECT_EQ(CountOwnThreads(), threadsBefore);
  EXPECT_TRUE(::FreeLibrary(module));
  // Only a started module pins itself: this one is gone again.
  EXPECT_EQ(::GetModuleHandleW(ShippedPath().c_str()), nullptr);
  EXPECT_FALSE(Exists(tree.install() + L"\\Data\\UsbWhiteList.ini"));
}

}  // namespace
