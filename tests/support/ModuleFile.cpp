/*
 * Finds the DLL beside the running executable and reads a PE32 image's machine, DLL flag, export
 * names and imported DLL names straight from its bytes, without loading it. Every read goes
 * through a bounds-checking Reader, and addresses from the headers are first turned into file
 * offsets by way of the section table. Damaged input therefore ends in a std::runtime_error, not a
 * partly filled result.
 */
#include "ModuleFile.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace zr::test {

std::wstring ModulePath() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  // Keeps the backslash: "C:\out\t.exe" becomes "C:\out\", to which the DLL's name is added.
  path.erase(path.find_last_of(L'\\') + 1);
  return path + L"ZRUDiskCtrl.dll";
}

namespace {

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}

  template <typename T>
  T at(std::size_t offset) const {
    // Subtracting after the first test avoids a sum that could wrap: 4 bytes at offset 8 of 10
    // leave 4 > 2, which throws.
    if (offset > bytes_.size() || sizeof(T) > bytes_.size() - offset) throw std::runtime_error("truncated image");
    T value;
    // Copied rather than cast, since an offset in the file need not be aligned for T.
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  std::string text(std::size_t offset) const {
    if (offset >= bytes_.size()) throw std::runtime_error("name outside the image");
    const std::size_t end = bytes_.find('\0', offset);
    if (end == std::string::npos) throw std::runtime_error("unterminated name");
    return bytes_.substr(offset, end - offset);
  }

 private:
  // Held by reference, so the bytes must outlive the Reader.
  const std::string& bytes_;
};

}  // namespace

PeImage ReadPeImage(const std::string& bytes) {
  const Reader read(bytes);
  if (read.at<WORD>(0) != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
  // A negative e_lfanew turns into a huge size_t and fails the next read's bounds check.
  const std::size_t nt = read.at<LONG>(offsetof(IMAGE_DOS_HEADER, e_lfanew));
  const auto headers = read.at<IMAGE_NT_HEADERS32>(nt);
  if (headers.Signature != IMAGE_NT_SIGNATURE) throw std::runtime_error("no PE signature");
  if (headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) throw std::runtime_error("not PE32");

  PeImage image;
  image.machine = headers.FileHeader.Machine;
  image.isDll = (headers.FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;

  // The section table follows the optional header, whose length the file states itself; sizeof
  // would assume it.
  const std::size_t sections = nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                               headers.FileHeader.SizeOfOptionalHeader;
  auto fileOffset = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < headers.FileHeader.NumberOfSections; ++i) {
      const auto section = read.at<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize) {
        // With a section at address 0x2000 and raw data at 0x600, address 0x2010 gives offset
        // 0x610.
        return rva - section.VirtualAddress + section.PointerToRawData;
      }
    }
    throw std::runtime_error("address outside every section");
  };
  const IMAGE_DATA_DIRECTORY* directories = headers.OptionalHeader.DataDirectory;

  // An address of 0 means the image has no such directory, and its list stays empty.
  if (const DWORD rva = directories[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress) {
    const auto exports = read.at<IMAGE_EXPORT_DIRECTORY>(fileOffset(rva));
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
      // The table holds addresses of names, not the names, so each entry needs a second
      // translation.
      const DWORD nameRva = read.at<DWORD>(fileOffset(exports.AddressOfNames) + i * sizeof(DWORD));
      image.exportNames.push_back(read.text(fileOffset(nameRva)));
    }
  }
  if (const DWORD rva = directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress) {
    for (std::size_t at = fileOffset(rva);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto descriptor = read.at<IMAGE_IMPORT_DESCRIPTOR>(at);
      // No count is stored: an entry without a name ends the table. If none comes, the Reader
      // throws at the end of the bytes.
      if (descriptor.Name == 0) break;
      image.importedDlls.push_back(read.text(fileOffset(descriptor.Name)));
    }
  }
  if (const DWORD rva = directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress) {
    for (std::size_t at = fileOffset(rva);; at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
      const auto descriptor = read.at<IMAGE_DELAYLOAD_DESCRIPTOR>(at);
      if (descriptor.DllNameRVA == 0) break;
      image.delayImportedDlls.push_back(read.text(fileOffset(descriptor.DllNameRVA)));
    }
  }
  return image;
}

}  // namespace zr::test
