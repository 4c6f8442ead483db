// The simulated device tree (see SimulatedDeviceTree.h). A scan begins with
// the drive list; that call takes the list the simulator gave last, so every
// later call of the same scan sees one consistent machine. Handles, device
// information sets and nodes are small numbers of this tree's own: they reach
// no real Windows function.
#include "SimulatedDeviceTree.h"

#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <map>

#include "PlatformTable.h"

namespace zr::tools {

namespace {

constexpr GUID kCdRomClass = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr DEVINST kFirstDiskNode = 100;
constexpr DEVINST kFirstParentNode = 1000;
constexpr std::uintptr_t kFirstHandle = 0x5A000000;

// One drive of the scan's machine with what the tree derives from it.
struct Drive {
  SimulatedDrive drive;
  DWORD deviceNumber = 0;
  DEVINST diskNode = 0;
  DEVINST parentNode = 0;
  std::wstring interfacePath;
};

struct Tree {
  CRITICAL_SECTION lock;
  std::vector<SimulatedDrive> next;
  std::vector<Drive> drives;  // the scan's machine; C: first, the system disk
  std::map<DEVINST, std::wstring> nodeIds;
  std::map<HANDLE, std::size_t> handles;  // open volume or interface -> drive
  std::map<HDEVINFO, bool> sets;          // open set -> is the CD-ROM class
  std::uintptr_t nextHandle = kFirstHandle;

  Tree() { ::InitializeCriticalSection(&lock); }
};

Tree& TheTree() {
  static Tree* tree = new Tree;  // lives as long as the module, never destroyed under the control thread
  return *tree;
}

class Locked {
 public:
  Locked() : tree_(TheTree()) { ::EnterCriticalSection(&tree_.lock); }
  ~Locked() { ::LeaveCriticalSection(&tree_.lock); }
  Tree* operator->() { return &tree_; }

 private:
  Tree& tree_;
};

bool IsCdRom(const Drive& drive) { return drive.drive.driveType == DRIVE_CDROM; }

// Numbers the scan's machine: volumes, disk nodes, parents shared by drives
// that name the same parent (the slots of one card reader).
void TakeNextMachine(Tree& tree) {
  tree.drives.clear();
  tree.nodeIds.clear();
  std::vector<SimulatedDrive> all;
  all.push_back({L'C', DRIVE_FIXED, L"PCI\\VEN_8086&DEV_2922&SUBSYS_00000000&REV_02\\3&267A616A&0&FA"});
  all.insert(all.end(), tree.next.begin(), tree.next.end());
  std::map<std::wstring, DEVINST> parents;
  for (std::size_t i = 0; i < all.size(); ++i) {
    Drive drive;
    drive.drive = all[i];
    drive.deviceNumber = static_cast<DWORD>(i);
    drive.diskNode = kFirstDiskNode + static_cast<DEVINST>(i);
    auto parent = parents.emplace(all[i].parentInstanceId, kFirstParentNode + static_cast<DEVINST>(parents.size()));
    drive.parentNode = parent.first->second;
    drive.interfacePath = std::wstring(L"\\\\?\\simulated#") + (IsCdRom(drive) ? L"cdrom" : L"disk") + L"#" +
                          std::to_wstring(i) + L"#{simulated}";
    tree.nodeIds[drive.diskNode] = L"USBSTOR\\DISK&VEN_SIMULATE&PROD_DRIVE_" + std::wstring(1, all[i].letter) +
                                   L"\\" + std::to_wstring(i) + L"&0";
    tree.nodeIds[drive.parentNode] = all[i].parentInstanceId;
    tree.drives.push_back(std::move(drive));
  }
}

const Drive* FindDrive(Tree& tree, wchar_t letter) {
  for (const Drive& drive : tree.drives) {
    if (drive.drive.letter == (letter & ~0x20)) return &drive;
  }
  return nullptr;
}

// The interfaces of one class, in drive order.
std::vector<std::size_t> InterfacesOf(Tree& tree, bool cdrom) {
  std::vector<std::size_t> list;
  for (std::size_t i = 0; i < tree.drives.size(); ++i) {
    if (IsCdRom(tree.drives[i]) == cdrom) list.push_back(i);
  }
  return list;
}

DWORD WINAPI DriveStrings(DWORD length, LPWSTR buffer) {
  Locked tree;
  TakeNextMachine(*tree.operator->());
  std::wstring list;
  std::map<wchar_t, bool> letters;
  for (const Drive& drive : tree->drives) letters[drive.drive.letter] = true;
  for (const auto& letter : letters) list += std::wstring(1, letter.first) + L":\\" + L'\0';
  // As GetLogicalDriveStringsW: the size needed when the buffer is short.
  if (list.size() + 1 > length) return static_cast<DWORD>(list.size() + 1);
  std::wmemcpy(buffer, list.data(), list.size());
  buffer[list.size()] = L'\0';
  return static_cast<DWORD>(list.size());
}

UINT WINAPI DriveType(LPCWSTR root) {
  Locked tree;
  const Drive* drive = root != nullptr && root[0] != L'\0' && root[1] == L':' ? FindDrive(*tree.operator->(), root[0])
                                                                             : nullptr;
  return drive ? drive->drive.driveType : DRIVE_NO_ROOT_DIR;
}

HANDLE WINAPI OpenDevice(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  Locked tree;
  const std::wstring name = path ? path : L"";
  std::size_t index = tree->drives.size();
  if (name.size() == 6 && name.compare(0, 4, L"\\\\.\\") == 0 && name[5] == L':') {
    const Drive* drive = FindDrive(*tree.operator->(), name[4]);
    if (drive) index = static_cast<std::size_t>(drive - tree->drives.data());
  } else {
    for (std::size_t i = 0; i < tree->drives.size(); ++i) {
      if (tree->drives[i].interfacePath == name) index = i;
    }
  }
  if (index == tree->drives.size()) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(tree->nextHandle);
  tree->nextHandle += 4;
  tree->handles[handle] = index;
  return handle;
}

BOOL WINAPI DeviceControl(HANDLE device, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outBytes, LPDWORD returned,
                          LPOVERLAPPED) {
  Locked tree;
  const auto open = tree->handles.find(device);
  if (open == tree->handles.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (code != IOCTL_STORAGE_GET_DEVICE_NUMBER || out == nullptr || outBytes < sizeof(STORAGE_DEVICE_NUMBER)) {
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  const Drive& drive = tree->drives[open->second];
  auto* number = static_cast<STORAGE_DEVICE_NUMBER*>(out);
  number->DeviceType = IsCdRom(drive) ? FILE_DEVICE_CD_ROM : FILE_DEVICE_DISK;
  number->DeviceNumber = drive.deviceNumber;
  number->PartitionNumber = IsCdRom(drive) ? 0xFFFFFFFF : 1;
  if (returned) *returned = sizeof(STORAGE_DEVICE_NUMBER);
  return TRUE;
}

// What the tree handed out comes back once; anything else is an invalid handle.
template <typename Map, typename Key>
BOOL GiveBack(Map& handedOut, Key key) {
  if (handedOut.erase(key) != 0) return TRUE;
  ::SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WINAPI CloseDevice(HANDLE device) {
  Locked tree;
  return GiveBack(tree->handles, device);
}

HDEVINFO WINAPI ClassDevs(const GUID* interfaceClass, PCWSTR, HWND, DWORD) {
  Locked tree;
  const HDEVINFO set = reinterpret_cast<HDEVINFO>(tree->nextHandle);
  tree->nextHandle += 4;
  tree->sets[set] = interfaceClass != nullptr && ::IsEqualGUID(*interfaceClass, kCdRomClass);
  return set;
}

BOOL WINAPI EnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* interfaceClass, DWORD index,
                           PSP_DEVICE_INTERFACE_DATA data) {
  Locked tree;
  const auto open = tree->sets.find(set);
  if (open == tree->sets.end() || data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<std::size_t> list = InterfacesOf(*tree.operator->(), open->second);
  if (index >= list.size()) {
    ::SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = interfaceClass ? *interfaceClass : GUID{};
  data->Flags = SPINT_ACTIVE;
  data->Reserved = list[index];
  return TRUE;
}

BOOL WINAPI InterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail,
                            DWORD detailBytes, PDWORD requiredBytes, PSP_DEVINFO_DATA device) {
  Locked tree;
  if (tree->sets.count(set) == 0 || data == nullptr || data->Reserved >= tree->drives.size()) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Drive& drive = tree->drives[data->Reserved];
  const DWORD required = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                            (drive.interfacePath.size() + 1) * sizeof(wchar_t));
  if (requiredBytes) *requiredBytes = required;
  if (detail == nullptr || detailBytes < required) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) ||
      (device != nullptr && device->cbSize != sizeof(SP_DEVINFO_DATA))) {
    ::SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::wmemcpy(detail->DevicePath, drive.interfacePath.c_str(), drive.interfacePath.size() + 1);
  if (device) device->DevInst = drive.diskNode;
  return TRUE;
}

BOOL WINAPI DestroySet(HDEVINFO set) {
  Locked tree;
  return GiveBack(tree->sets, set);
}

CONFIGRET WINAPI Parent(PDEVINST parent, DEVINST device, ULONG) {
  Locked tree;
  for (const Drive& drive : tree->drives) {
    if (drive.diskNode == device) {
      *parent = drive.parentNode;
      return CR_SUCCESS;
    }
  }
  return CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI DeviceId(DEVINST device, PWSTR buffer, ULONG length, ULONG) {
  Locked tree;
  const auto node = tree->nodeIds.find(device);
  if (node == tree->nodeIds.end()) return CR_NO_SUCH_DEVINST;
  if (node->second.size() + 1 > length) return CR_BUFFER_SMALL;
  std::wmemcpy(buffer, node->second.c_str(), node->second.size() + 1);
  return CR_SUCCESS;
}

}  // namespace

void BindSimulatedDevices() {
  PlatformTable& table = Platform();
  table.getLogicalDriveStrings = &DriveStrings;
  table.getDriveType = &DriveType;
  table.openDevice = &OpenDevice;
  table.deviceIoControl = &DeviceControl;
  table.closeDevice = &CloseDevice;
  table.getClassDevs = &ClassDevs;
  table.enumDeviceInterfaces = &EnumInterfaces;
  table.getDeviceInterfaceDetail = &InterfaceDetail;
  table.destroyDeviceInfoList = &DestroySet;
  table.getParentDevice = &Parent;
  table.getDeviceId = &DeviceId;
  // The detail buffers stay on the real process heap: allocateDeviceBuffer
  // and freeDeviceBuffer keep their production binding.
}

void SetNextDevices(std::vector<SimulatedDrive> drives) {
  Locked tree;
  tree->next = std::move(drives);
}

}  // namespace zr::tools
