// The host's loading of the module (see ModuleHost.h).
#include "ModuleHost.h"

#include <cstring>

#include "ToolText.h"

namespace zr::tools {

namespace {

// Through the generic function pointer type, which any function pointer may
// be cast to and from.
template <typename Function>
Function Export(HMODULE module, const char* name) {
  // A name the module does not export gives null here; LoadModule accepts that for the two
  // simulated entries and refuses it for UDiskCtrl.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// Copies a T out of the raw file bytes, whatever the alignment of the offset; false, with `value`
// untouched, when the T does not lie wholly inside them.
template <typename T>
bool ReadAt(const std::string& bytes, std::size_t offset, T& value) {
  // The offset is tested first so that the unsigned subtraction cannot wrap: with 100 bytes and
  // offset 200, 100 - 200 would be a huge number and pass.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

}  // namespace

bool CheckModuleFile(const std::wstring& path, std::wstring& error) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    error = path + L": cannot be read (" + SystemMessage(::GetLastError()) + L")";
    return false;
  }
  IMAGE_DOS_HEADER dos = {};
  DWORD signature = 0;
  IMAGE_FILE_HEADER file = {};
  WORD magic = 0;
  // The order matters: e_lfanew serves as an offset only once it is known not to be negative. With
  // e_lfanew 0x80 the signature is read at 0x80, the file header at 0x84 and the optional header's
  // magic at 0x98.
  if (!ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      !ReadAt(bytes, static_cast<std::size_t>(dos.e_lfanew), signature) || signature != IMAGE_NT_SIGNATURE ||
      !ReadAt(bytes, static_cast<std::size_t>(dos.e_lfanew) + 4, file) ||
      !ReadAt(bytes, static_cast<std::size_t>(dos.e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER), magic)) {
    error = path + L": not a Windows program file (no PE headers)";
    return false;
  }
  if (file.Machine != IMAGE_FILE_MACHINE_I386 || magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    wchar_t machine[16] = {};
    _snwprintf(machine, 15, L"0x%04X", file.Machine);
    error = path + L": not a 32-bit x86 image (machine " + machine + L"); the host is a 32-bit process";
    return false;
  }
  if (!(file.Characteristics & IMAGE_FILE_DLL)) {
    error = path + L": a 32-bit program, not a DLL";
    return false;
  }
  return true;
}

// The headers are checked before LoadLibraryW, so a file of the wrong kind is refused with its own
// message and none of its code runs.
bool LoadModule(const std::wstring& path, HostedModule& hosted, std::wstring& error) {
  if (!CheckModuleFile(path, error)) return false;
  hosted.path = path;
  hosted.module = ::LoadLibraryW(path.c_str());
  if (hosted.module == nullptr) {
    error = path + L": cannot be loaded (" + SystemMessage(::GetLastError()) + L")";
    return false;
  }
  hosted.udiskCtrl = Export<int (*)()>(hosted.module, "UDiskCtrl");
  hosted.deviceList = Export<SimulatedDeviceListEntry>(hosted.module, kSimulatedDeviceListExport);
  hosted.waitSteps = Export<SimulatedWaitStepsEntry>(hosted.module, kSimulatedWaitStepsExport);
  if (hosted.udiskCtrl == nullptr) {
    // Loaded already; the host keeps what it loaded, as it never unloads.
    error = path + L": a 32-bit DLL without the export UDiskCtrl";
    return false;
  }
  return true;
}

}  // namespace zr::tools
