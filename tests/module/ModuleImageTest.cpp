// The shipped file itself (the stripped DLL in the release folder): what the
// loader and an integrator see of it, and the debug file it links to.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbghelp.h>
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
  DWORD virtualAddress = 0;
  DWORD virtualSize = 0;
  DWORD rawOffset = 0;
  DWORD rawSize = 0;
  DWORD characteristics = 0;
};
struct Headers {
  DWORD symbolCount = 0;
  DWORD timeDateStamp = 0;
  WORD dllCharacteristics = 0;
  DWORD relocationBytes = 0;
  WORD osMajor = 0, osMinor = 0, subsystemMajor = 0, subsystemMinor = 0;
  IMAGE_DATA_DIRECTORY debugDirectory = {};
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
  h.osMajor = nt.OptionalHeader.MajorOperatingSystemVersion;
  h.osMinor = nt.OptionalHeader.MinorOperatingSystemVersion;
  h.subsystemMajor = nt.OptionalHeader.MajorSubsystemVersion;
  h.subsystemMinor = nt.OptionalHeader.MinorSubsystemVersion;
  h.debugDirectory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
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
    section.virtualAddress = header.VirtualAddress;
    section.virtualSize = header.Misc.VirtualSize;
    section.rawOffset = header.PointerToRawData;
    section.rawSize = header.SizeOfRawData;
    section.characteristics = header.Characteristics;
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

// The file offset of a relative virtual address, through the section that
// holds it; npos when none does.
std::size_t FileOffset(const Headers& headers, DWORD rva) {
  for (const Section& s : headers.sections) {
    if (rva >= s.virtualAddress && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize)) {
      return static_cast<std::size_t>(s.rawOffset) + (rva - s.virtualAddress);
    }
  }
  return std::string::npos;
}

// The RSDS record of the image's CodeView debug directory entry: the PDB's
// GUID, its age and its file name.
struct CodeViewRecord {
  GUID guid = {};
  DWORD age = 0;
  std::string pdb;
};
bool ReadCodeView(const std::string& bytes, CodeViewRecord& record) {
  const Headers headers = ReadHeaders(bytes);
  const std::size_t directory = FileOffset(headers, headers.debugDirectory.VirtualAddress);
  if (directory == std::string::npos) return false;
  for (DWORD at = 0; at + sizeof(IMAGE_DEBUG_DIRECTORY) <= headers.debugDirectory.Size;
       at += sizeof(IMAGE_DEBUG_DIRECTORY)) {
    IMAGE_DEBUG_DIRECTORY entry;
    if (bytes.size() < directory + at + sizeof(entry)) return false;
    std::memcpy(&entry, bytes.data() + directory + at, sizeof(entry));
    if (entry.Type != IMAGE_DEBUG_TYPE_CODEVIEW) continue;
    const std::size_t data = entry.PointerToRawData;
    if (entry.SizeOfData < 24 || bytes.size() < data + entry.SizeOfData || bytes.compare(data, 4, "RSDS") != 0) {
      return false;
    }
    std::memcpy(&record.guid, bytes.data() + data + 4, sizeof(GUID));
    std::memcpy(&record.age, bytes.data() + data + 20, sizeof(DWORD));
    record.pdb = std::string(bytes.c_str() + data + 24);
    return true;
  }
  return false;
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

// Windows 7 is the oldest system the module runs on, and the header says so
// (a loader may refuse an image that asks for a newer one).
TEST(ModuleImage, HeaderNamesWindows7AsTheOldestSystem) {
  const Headers headers = ReadHeaders(ReadFileBytes(ShippedPath()));
  EXPECT_EQ(headers.osMajor, 6u);
  EXPECT_EQ(headers.osMinor, 1u);
  EXPECT_EQ(headers.subsystemMajor, 6u);
  EXPECT_EQ(headers.subsystemMinor, 1u);
}

// No page is both writable and executable.
TEST(ModuleImage, NoSectionIsWritableAndExecutable) {
  const Headers headers = ReadHeaders(ReadFileBytes(ShippedPath()));
  ASSERT_FALSE(headers.sections.empty());
  for (const Section& section : headers.sections) {
    EXPECT_FALSE((section.characteristics & IMAGE_SCN_MEM_WRITE) && (section.characteristics & IMAGE_SCN_MEM_EXECUTE))
        << section.name;
  }
}

// The stack protector is in: its failure routine is among the debug file's
// symbols (the shipped file has none).
TEST(ModuleImage, FunctionsCheckTheirStackGuard) {
#if defined(_MSC_VER)
  GTEST_SKIP() << "MSVC's /GS is on by default and has no such symbol";
#endif
  const std::string debug = ReadFileBytes(ReleaseFile(L"ZRUDiskCtrl.dll.debug"));
  EXPECT_NE(debug.find(std::string("___stack_chk_fail") + '\0'), std::string::npos);
  EXPECT_NE(debug.find(std::string("___stack_chk_guard") + '\0'), std::string::npos);
}

// A Windows debugger finds the PDB beside the stripped DLL by the CodeView
// record's GUID and age, as dbghelp (the library of WinDbg and of crash
// analysis tools) does, and names the export's address from it.
TEST(ModuleImage, CodeViewRecordNamesTheMatchingPdbBesideIt) {
  const std::string shipped = ReadFileBytes(ShippedPath());
  CodeViewRecord record;
  ASSERT_TRUE(ReadCodeView(shipped, record)) << "no CodeView debug directory entry";
  EXPECT_EQ(record.pdb, "ZRUDiskCtrl.pdb") << "a folder in the name would differ from build to build";
  EXPECT_GE(record.age, 1u);
  CodeViewRecord unstripped;
  ASSERT_TRUE(ReadCodeView(ReadFileBytes(ModulePath()), unstripped));
  EXPECT_EQ(std::memcmp(&unstripped.guid, &record.guid, sizeof(GUID)), 0) << "the strip changed the record";

  const std::wstring release = ShippedPath().substr(0, ShippedPath().find_last_of(L'\\'));
  HANDLE process = ::GetCurrentProcess();
  ::SymSetOptions(SYMOPT_EXACT_SYMBOLS | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_UNDNAME);
  ASSERT_TRUE(::SymInitializeW(process, release.c_str(), FALSE));
  const DWORD64 base = 0x10000000;
  ASSERT_EQ(::SymLoadModuleExW(process, nullptr, ShippedPath().c_str(), nullptr, base, 0, nullptr, 0), base);
  IMAGEHLP_MODULEW64 module{};
  module.SizeOfStruct = sizeof(module);
  ASSERT_TRUE(::SymGetModuleInfoW64(process, base, &module));
  EXPECT_EQ(module.SymType, SymPdb);
  EXPECT_FALSE(module.PdbUnmatched);
  EXPECT_EQ(std::memcmp(&module.PdbSig70, &record.guid, sizeof(GUID)), 0);
  EXPECT_EQ(module.PdbAge, record.age);
  EXPECT_EQ(std::wstring(module.LoadedPdbName).substr(std::wstring(module.LoadedPdbName).find_last_of(L'\\') + 1),
            L"ZRUDiskCtrl.pdb");
  char storage[sizeof(SYMBOL_INFO) + 256] = {};
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = 255;
  ASSERT_TRUE(::SymFromName(process, "UDiskCtrl", symbol));
  HMODULE loaded = ::LoadLibraryExW(ShippedPath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(loaded, nullptr);
  const auto exported = reinterpret_cast<const char*>(::GetProcAddress(loaded, "UDiskCtrl"));
  EXPECT_EQ(symbol->Address - base, static_cast<DWORD64>(exported - reinterpret_cast<const char*>(loaded)));
  ::FreeLibrary(loaded);
  ::SymCleanup(process);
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
