// The simulated device tree (see SimulatedDeviceTree.h). The machine the
// simulator hands over is swapped in at once, under a turn of identification
// as a scan takes it, so that no scan and no identification of the drive
// watcher ever sees half of one machine and half of the next. A drive that is
// plugged in or pulled at a given time (after the hand-over) is there or not
// by the clock at each call; a device information set keeps the interfaces
// that were there when it was made, as SetupAPI's does. Handles, sets and
// nodes are small numbers of this tree's own: they reach no real Windows
// function. A step that is to fault or hang does so after the tree's lock is
// released, so that the rest of the process is never held up by it.
#include "SimulatedDeviceTree.h"

#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <map>

#include "environment/ControlSignals.h"
#include "audit/AuditPlatform.h"
#include "control/PausePlatform.h"
#include "detection/DevicePlatform.h"
#include "detection/IdentificationTurn.h"

namespace zr::tools {

namespace {

constexpr DEVINST kFirstDiskNode = 100;
constexpr DEVINST kFirstParentNode = 1000;
constexpr std::uintptr_t kFirstHandle = 0x5A000000;

// One drive of the scan's machine with what the tree derives from it.
struct Drive {
  SimulatedDrive drive;
  DEVINST diskNode = 0;
  DEVINST parentNode = 0;
};

// One device interface: the disk (or CD-ROM) of a drive, under a path of its own.
struct Interface {
  std::size_t drive = 0;
  bool firstOfDrive = false;
  std::wstring path;
};

struct OpenHandle {
  std::size_t index = 0;  // a drive (volume) or an interface
  bool isInterface = false;
};

// A device information set: its class and the interfaces there when it was made.
struct OpenSet {
  bool cdrom = false;
  std::vector<std::size_t> interfaces;
};

struct Tree {
  CRITICAL_SECTION lock;
  SimulatedMachine next;
  bool clockFixed = false;
  long long clockSeconds = 0;
  std::vector<Drive> drives;  // the machine; C: first, the system disk
  ULONGLONG handedOverAt = 0;  // tick count of the hand-over: the drives' clock
  std::vector<Interface> interfaces;
  std::map<DEVINST, std::wstring> nodeIds;
  std::map<HANDLE, OpenHandle> handles;
  std::map<HDEVINFO, OpenSet> sets;
  std::size_t identified = 0;         // the drive whose volume was opened last
  std::size_t parentAsked = 0;        // the drive whose disk's parent was asked last
  std::uintptr_t nextHandle = kFirstHandle;

  Tree() { ::InitializeCriticalSection(&lock); }
};

Tree& TheTree() {
  static Tree* tree = new Tree;  // lives as long as the module, never destroyed under the control thread
  return *tree;
}

volatile LONG waitSteps = 0;

class Locked {
 public:
  Locked() : tree_(TheTree()) { ::EnterCriticalSection(&tree_.lock); }
  ~Locked() { Release(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  Tree* operator->() { return &tree_; }
  Tree& operator*() { return tree_; }
  void Release() {
    if (held_) ::LeaveCriticalSection(&tree_.lock);
    held_ = false;
  }

 private:
  Tree& tree_;
  bool held_ = true;
};

// The target of the deliberate fault: no page is ever mapped at this address.
int* volatile faultTarget = reinterpret_cast<int*>(static_cast<std::uintptr_t>(0x10));

// A step that is to fail: nothing for a step that goes through; otherwise
// the error is set, or the thread faults or never comes back (the lock is
// released first). True when the caller is to answer with its failure.
bool Fails(Locked& tree, std::size_t driveIndex, DeviceStep step) {
  if (driveIndex >= tree->drives.size()) return false;
  const SimulatedDrive& drive = tree->drives[driveIndex].drive;
  if (drive.failStep != step) return false;
  const FaultAction action = drive.failAction;
  const DWORD error = drive.failError;
  tree.Release();
  if (action == FaultAction::kCrash) *faultTarget = 0;
  if (action == FaultAction::kBlock) {
    for (;;) ::Sleep(INFINITE);
  }
  ::SetLastError(error);
  return true;
}

// The error a failing CM_ step answers with (a CONFIGRET), if it fails.
bool FailsWith(Locked& tree, std::size_t driveIndex, DeviceStep step, CONFIGRET& result) {
  if (driveIndex >= tree->drives.size() || tree->drives[driveIndex].drive.failStep != step) return false;
  result = static_cast<CONFIGRET>(tree->drives[driveIndex].drive.failError);
  return Fails(tree, driveIndex, step);
}

bool IsCdRom(const SimulatedDrive& drive) { return drive.driveType == DRIVE_CDROM; }

// Numbers the scan's machine: disks and their interfaces, parents shared by
// drives that name the same parent (the slots of one card reader).
void TakeNextMachine(Tree& tree) {
  tree.handedOverAt = ::GetTickCount64();
  tree.drives.clear();
  tree.interfaces.clear();
  tree.nodeIds.clear();
  const std::vector<SimulatedDrive> all = WholeMachine(tree.next.drives);
  std::map<std::wstring, DEVINST> parents;
  for (std::size_t i = 0; i < all.size(); ++i) {
    Drive drive;
    drive.drive = all[i];
    drive.diskNode = kFirstDiskNode + static_cast<DEVINST>(i);
    auto parent = parents.emplace(all[i].parentInstanceId, kFirstParentNode + static_cast<DEVINST>(parents.size()));
    drive.parentNode = parent.first->second;
    for (int n = 0; n < all[i].interfaces; ++n) {
      tree.interfaces.push_back({i, n == 0,
                                 std::wstring(L"\\\\?\\simulated#") + (IsCdRom(all[i]) ? L"cdrom" : L"disk") + L"#" +
                                     std::to_wstring(i) + L"-" + std::to_wstring(n) + L"#{simulated}"});
    }
    tree.nodeIds[drive.diskNode] = L"USBSTOR\\DISK&VEN_SIMULATE&PROD_DRIVE_" + std::wstring(1, all[i].letter) +
                                   L"\\" + std::to_wstring(i) + L"&0";
    tree.nodeIds[drive.parentNode] = all[i].parentInstanceId;
    tree.drives.push_back(std::move(drive));
  }
}

bool Present(const Tree& tree, std::size_t drive) {
  const long long since = static_cast<long long>(::GetTickCount64() - tree.handedOverAt);
  return tree.drives[drive].drive.presentAt(since);
}

// A drive that is there now, by its letter; the number of drives when none is.
std::size_t FindDrive(Tree& tree, wchar_t letter) {
  for (std::size_t i = 0; i < tree.drives.size(); ++i) {
    if (tree.drives[i].drive.letter == (letter & ~0x20) && Present(tree, i)) return i;
  }
  return tree.drives.size();
}

// The interfaces of one class whose drives are there now, in drive order, as
// indexes into the tree's list.
std::vector<std::size_t> InterfacesOf(Tree& tree, bool cdrom) {
  std::vector<std::size_t> list;
  for (std::size_t i = 0; i < tree.interfaces.size(); ++i) {
    const std::size_t drive = tree.interfaces[i].drive;
    if (IsCdRom(tree.drives[drive].drive) == cdrom && Present(tree, drive)) list.push_back(i);
  }
  return list;
}

DWORD WINAPI DriveStrings(DWORD length, LPWSTR buffer) {
  Locked tree;
  for (std::size_t i = 0; i < tree->drives.size(); ++i) {
    if (Present(*tree, i) && Fails(tree, i, DeviceStep::kDriveList)) return 0;
  }
  std::wstring list;
  std::map<wchar_t, bool> letters;
  for (std::size_t i = 0; i < tree->drives.size(); ++i) {
    if (Present(*tree, i)) letters[tree->drives[i].drive.letter] = true;
  }
  for (const auto& letter : letters) list += std::wstring(1, letter.first) + L":\\" + L'\0';
  // As GetLogicalDriveStringsW: the size needed when the buffer is short.
  if (list.size() + 1 > length) return static_cast<DWORD>(list.size() + 1);
  std::wmemcpy(buffer, list.data(), list.size());
  buffer[list.size()] = L'\0';
  return static_cast<DWORD>(list.size());
}

DWORD WINAPI LogicalDrives() {
  Locked tree;
  DWORD letters = 0;
  for (std::size_t i = 0; i < tree->drives.size(); ++i) {
    if (Present(*tree, i)) letters |= 1u << (tree->drives[i].drive.letter - L'A');
  }
  return letters;
}

UINT WINAPI DriveType(LPCWSTR root) {
  Locked tree;
  const std::size_t drive = root != nullptr && root[0] != L'\0' && root[1] == L':' ? FindDrive(*tree, root[0])
                                                                                  : tree->drives.size();
  return drive < tree->drives.size() ? tree->drives[drive].drive.driveType : DRIVE_NO_ROOT_DIR;
}

HANDLE WINAPI OpenDevice(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  Locked tree;
  const std::wstring name = path ? path : L"";
  OpenHandle opened;
  bool found = false;
  if (name.size() == 6 && name.compare(0, 4, L"\\\\.\\") == 0 && name[5] == L':') {
    opened.index = FindDrive(*tree, name[4]);
    found = opened.index < tree->drives.size();
    if (found) {
      tree->identified = opened.index;
      if (Fails(tree, opened.index, DeviceStep::kVolumeOpen)) return INVALID_HANDLE_VALUE;
    }
  } else {
    for (std::size_t i = 0; i < tree->interfaces.size(); ++i) {
      if (tree->interfaces[i].path == name && Present(*tree, tree->interfaces[i].drive)) {
        opened = {i, true};
        found = true;
      }
    }
    if (found && Fails(tree, tree->interfaces[opened.index].drive, DeviceStep::kInterfaceOpen)) {
      return INVALID_HANDLE_VALUE;
    }
  }
  if (!found) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(tree->nextHandle);
  tree->nextHandle += 4;
  tree->handles[handle] = opened;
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
  const OpenHandle handle = open->second;
  const std::size_t driveIndex = handle.isInterface ? tree->interfaces[handle.index].drive : handle.index;
  if (Fails(tree, driveIndex, handle.isInterface ? DeviceStep::kInterfaceNumber : DeviceStep::kDeviceNumber)) {
    return FALSE;
  }
  const SimulatedDrive& drive = tree->drives[driveIndex].drive;
  auto* number = static_cast<STORAGE_DEVICE_NUMBER*>(out);
  number->DeviceType = IsCdRom(drive) ? FILE_DEVICE_CD_ROM : FILE_DEVICE_DISK;
  number->DeviceNumber = handle.isInterface ? drive.diskNumber : drive.volumeNumber;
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
  if (Fails(tree, tree->identified, DeviceStep::kInterfaceSet)) return INVALID_HANDLE_VALUE;
  const HDEVINFO set = reinterpret_cast<HDEVINFO>(tree->nextHandle);
  tree->nextHandle += 4;
  const bool cdrom = interfaceClass != nullptr && ::IsEqualGUID(*interfaceClass, kCdRomInterfaceClass);
  tree->sets[set] = OpenSet{cdrom, InterfacesOf(*tree, cdrom)};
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
  const std::vector<std::size_t> list = open->second.interfaces;
  if (index >= list.size()) {
    ::SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  const Interface& found = tree->interfaces[list[index]];
  if (found.firstOfDrive && Fails(tree, found.drive, DeviceStep::kInterfaceEnum)) return FALSE;
  data->InterfaceClassGuid = interfaceClass ? *interfaceClass : GUID{};
  data->Flags = SPINT_ACTIVE;
  data->Reserved = list[index];
  return TRUE;
}

BOOL WINAPI InterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail,
                            DWORD detailBytes, PDWORD requiredBytes, PSP_DEVINFO_DATA device) {
  Locked tree;
  if (tree->sets.count(set) == 0 || data == nullptr || data->Reserved >= tree->interfaces.size()) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Interface found = tree->interfaces[data->Reserved];
  if (Fails(tree, found.drive, detail == nullptr ? DeviceStep::kDetailSize : DeviceStep::kDetail)) return FALSE;
  const DWORD required = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                            (found.path.size() + 1) * sizeof(wchar_t));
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
  std::wmemcpy(detail->DevicePath, found.path.c_str(), found.path.size() + 1);
  if (device) device->DevInst = tree->drives[found.drive].diskNode;
  return TRUE;
}

BOOL WINAPI DestroySet(HDEVINFO set) {
  Locked tree;
  return GiveBack(tree->sets, set);
}

CONFIGRET WINAPI Parent(PDEVINST parent, DEVINST device, ULONG) {
  Locked tree;
  for (std::size_t i = 0; i < tree->drives.size(); ++i) {
    if (tree->drives[i].diskNode != device) continue;
    tree->parentAsked = i;
    CONFIGRET failed = CR_SUCCESS;
    if (FailsWith(tree, i, DeviceStep::kParent, failed)) return failed;
    *parent = tree->drives[i].parentNode;
    return CR_SUCCESS;
  }
  return CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI DeviceId(DEVINST device, PWSTR buffer, ULONG length, ULONG) {
  Locked tree;
  const auto node = tree->nodeIds.find(device);
  if (node == tree->nodeIds.end()) return CR_NO_SUCH_DEVINST;
  CONFIGRET failed = CR_SUCCESS;
  if (tree->parentAsked < tree->drives.size() && tree->drives[tree->parentAsked].parentNode == device &&
      FailsWith(tree, tree->parentAsked, DeviceStep::kInstanceId, failed)) {
    return failed;
  }
  if (node->second.size() + 1 > length) return CR_BUFFER_SMALL;
  std::wmemcpy(buffer, node->second.c_str(), node->second.size() + 1);
  return CR_SUCCESS;
}

// --- The clock: a fixed instant, counted without zone or daylight rules ---

// Days since 1970-01-01 and back, in the proleptic Gregorian calendar.
void CivilFromDays(long long days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

void SplitSeconds(long long seconds, std::tm& out) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  out = std::tm{};
  out.tm_year = year - 1900;
  out.tm_mon = static_cast<int>(month) - 1;
  out.tm_mday = static_cast<int>(day);
  out.tm_hour = static_cast<int>(rest / 3600);
  out.tm_min = static_cast<int>(rest / 60 % 60);
  out.tm_sec = static_cast<int>(rest % 60);
  out.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

long long CalendarTime() {
  Locked tree;
  if (tree->clockFixed) return tree->clockSeconds;
  tree.Release();
  return RealAuditCalls().calendarTime();
}

bool ToLocalTime(long long seconds, std::tm& local) {
  Locked tree;
  if (!tree->clockFixed) {
    tree.Release();
    return RealAuditCalls().toLocalTime(seconds, local);
  }
  SplitSeconds(seconds, local);
  return true;
}

void WINAPI LocalTime(LPSYSTEMTIME now) {
  Locked tree;
  if (!tree->clockFixed) {
    tree.Release();
    RealAuditCalls().getLocalTime(now);
    return;
  }
  std::tm split{};
  SplitSeconds(tree->clockSeconds, split);
  *now = SYSTEMTIME{};
  now->wYear = static_cast<WORD>(split.tm_year + 1900);
  now->wMonth = static_cast<WORD>(split.tm_mon + 1);
  now->wDayOfWeek = static_cast<WORD>(split.tm_wday);
  now->wDay = static_cast<WORD>(split.tm_mday);
  now->wHour = static_cast<WORD>(split.tm_hour);
  now->wMinute = static_cast<WORD>(split.tm_min);
  now->wSecond = static_cast<WORD>(split.tm_sec);
}

// The loop's pauses, counted: the short pause and the one after a wake-up
// come only once the pass, its drive scan included, is over.
void WINAPI Pause(DWORD milliseconds) {
  if (milliseconds == kPauseWithoutWakeEvent || milliseconds == kPauseAfterWake) ::InterlockedIncrement(&waitSteps);
  RealPauseCalls().pause(milliseconds);
}

}  // namespace

void BindSimulatedDevices() {
  DevicePlatform& table = DeviceCalls();
  table.getLogicalDriveStrings = &DriveStrings;
  table.getLogicalDrives = &LogicalDrives;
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
  AuditPlatform& clock = AuditCalls();
  clock.calendarTime = &CalendarTime;
  clock.toLocalTime = &ToLocalTime;
  clock.getLocalTime = &LocalTime;
  PauseCalls().pause = &Pause;
}

void SetNextMachine(SimulatedMachine machine) {
  // Never under an identification in progress: the handles and sets it
  // holds name the machine it started on.
  const IdentificationTurn turn(IdentificationTurn::Holder::kScan);
  Locked tree;
  tree->clockFixed = machine.clockFixed;
  tree->clockSeconds = machine.clockSeconds;
  tree->next = std::move(machine);
  TakeNextMachine(*tree);
}

int WaitStepsEntered() { return static_cast<int>(::InterlockedCompareExchange(&waitSteps, 0, 0)); }

}  // namespace zr::tools
