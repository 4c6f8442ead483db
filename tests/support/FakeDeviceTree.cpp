/*
 * Answers the platform table's device calls from an in-memory machine that a test describes. The
 * constructor publishes the tree in g_tree and fills the table with static functions, which reach
 * the tree's state through that pointer and under its lock. Calls that can be made to fail pass
 * through failsNow, which logs them and decides whether this one fails. The data links up by
 * value: a volume and an interface share a device type and number, the interface names a node, and
 * nodes name their parents. Handles, sets and buffers stay in live maps until they are given back,
 * and the destructor fails the test over leftovers or misuse.
 */
#include "FakeDeviceTree.h"

#include <gtest/gtest.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sstream>

#include "AllocationFailure.h"

namespace zr::test {

namespace {

// The table holds plain function pointers, which carry no object, so the entries find their tree
// here. They dereference it without a check: it has to be set before the table points at them, and
// callers must have stopped before the destructor clears it.
FakeDeviceTree* g_tree = nullptr;

constexpr std::size_t kGuardBytes = 16;
constexpr unsigned char kGuardByte = 0xAB;

// Valid only for blocks from AllocateBuffer, which have kGuardBytes extra bytes behind the `bytes`
// asked for. For a block of 26 bytes it reads offsets 26 to 41.
bool GuardIntact(const void* buffer, std::size_t bytes) {
  const auto* guard = static_cast<const unsigned char*>(buffer) + bytes;
  for (std::size_t i = 0; i < kGuardBytes; ++i) {
    if (guard[i] != kGuardByte) return false;
  }
  return true;
}

// A bytewise comparison is enough because a GUID's fields (4, 2, 2 and 8 bytes) leave no padding
// between them.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }


}  // namespace

// The names follow the order of DeviceCall. The assertion catches a missing or extra name but not
// two swapped ones, so a new enumerator needs its name at the same position. kCount is not a valid
// argument: it would index one past the end.
const char* DeviceCallName(DeviceCall call) {
  static const char* const kNames[] = {
      "GetLogicalDriveStrings", "GetDriveType", "OpenVolume",     "VolumeNumber", "GetClassDevs",
      "EnumInterfaces",         "DetailSize",   "AllocateBuffer", "Detail",       "OpenInterface",
      "InterfaceNumber",        "GetParent",    "GetDeviceId",    "GetLogicalDrives",
  };
  static_assert(std::size(kNames) == static_cast<std::size_t>(DeviceCall::kCount));
  return kNames[static_cast<int>(call)];
}

// A critical section may be entered again by the thread that owns it. That lets addUsbStorage call
// addNode and addDrive, and together run changes that lock for themselves, without a deadlock.
FakeDeviceTree::Guard::Guard(const FakeDeviceTree& tree) : tree_(tree) { ::EnterCriticalSection(&tree_.lock_); }
FakeDeviceTree::Guard::~Guard() { ::LeaveCriticalSection(&tree_.lock_); }

// The lock and g_tree are ready before the first table entry is replaced, since another thread may
// call through the table as soon as an entry points here.
FakeDeviceTree::FakeDeviceTree() {
  ::InitializeCriticalSection(&lock_);
  if (g_tree != nullptr) ADD_FAILURE() << "two fake device trees at once";
  g_tree = this;
  DevicePlatform& table = DeviceCalls();
  table.getLogicalDriveStrings = &LogicalDriveStrings;
  table.getLogicalDrives = &LogicalDrives;
  table.getDriveType = &DriveType;
  table.openDevice = &OpenDevice;
  table.deviceIoControl = &DeviceIoControl;
  table.closeDevice = &CloseDevice;
  table.getClassDevs = &ClassDevs;
  table.enumDeviceInterfaces = &EnumInterfaces;
  table.getDeviceInterfaceDetail = &InterfaceDetail;
  table.destroyDeviceInfoList = &DestroySet;
  table.getParentDevice = &Parent;
  table.getDeviceId = &DeviceId;
  table.allocateDeviceBuffer = &AllocateBuffer;
  table.freeDeviceBuffer = &FreeBuffer;
}

// EXPECT_TRUE records a failure and carries on, so buffers the module never freed are still
// released here and do not leak into later tests. The description is built only when the check
// fails.
FakeDeviceTree::~FakeDeviceTree() {
  EXPECT_TRUE(clean()) << describe();
  // The device entries are put back by devices_, after this body.
  for (const auto& [buffer, bytes] : liveBuffers_) std::free(buffer);
  g_tree = nullptr;
  ::DeleteCriticalSection(&lock_);
}

void FakeDeviceTree::addDrive(wchar_t letter, UINT type) {
  const Guard guard(*this);
  drives_.emplace_back(letter, type);
}

void FakeDeviceTree::removeDrive(wchar_t letter) {
  const Guard guard(*this);
  // erase returns the entry after the removed one, so the iterator moves on in exactly one of the
  // two branches. Going through the whole list removes a letter that was added twice as well.
  for (auto drive = drives_.begin(); drive != drives_.end();) {
    drive = drive->first == letter ? drives_.erase(drive) : drive + 1;
  }
}

// Takes no lock itself; OpenDevice calls it with the lock already held.
bool FakeDeviceTree::hasDrive(wchar_t letter) const {
  for (const auto& drive : drives_) {
    if (drive.first == letter) return true;
  }
  return false;
}

void FakeDeviceTree::setVolume(wchar_t letter, DWORD deviceType, DWORD deviceNumber, DWORD partition) {
  const Guard guard(*this);
  // A second call for the same letter replaces the volume, also for handles already open on it,
  // because DeviceIoControl looks the volume up at the time of the query.
  volumes_[letter] = Volume{deviceType, deviceNumber, partition};
}

void FakeDeviceTree::addInterface(const GUID& interfaceClass, const FakeInterface& device) {
  const Guard guard(*this);
  if (SameGuid(interfaceClass, kDiskClass)) {
    diskInterfaces_.push_back(device);
  } else if (SameGuid(interfaceClass, kCdRomClass)) {
    cdRomInterfaces_.push_back(device);
  } else {
    ADD_FAILURE() << "the fake tree knows only the disk and CD-ROM classes";
  }
}

void FakeDeviceTree::addNode(DEVINST node, const std::wstring& instanceId, DEVINST parent) {
  const Guard guard(*this);
  nodes_[node] = Node{instanceId, parent};
}

void FakeDeviceTree::addUsbStorage(const std::wstring& instanceId, const std::wstring& letters) {
  // The whole device at once: a look in between finds none of its letters
  // or all of them.
  const Guard guard(*this);
  // On a new tree, letters "EF" give hub 0x100, USB node 0x101 and disk nodes 0x102 and 0x103,
  // with disk numbers 1 and 2. Climbing from 0x102 leads to 0x101, then to 0x100, whose parent is
  // 0 and ends the walk.
  const DEVINST hub = nextNode_++;
  // A hub with an ID of its own that would also pass as a device: a walk
  // that climbs too far shows.
  addNode(hub, L"USB\\VID_FFFF&PID_FFFF\\HUB" + std::to_wstring(hub));
  const DEVINST usb = nextNode_++;
  addNode(usb, instanceId, hub);
  for (wchar_t letter : letters) {
    const DWORD number = nextDiskNumber_++;
    const DEVINST disk = nextNode_++;
    addNode(disk, L"USBSTOR\\DISK&VEN_FAKE&PROD_DISK" + std::to_wstring(number) + L"\\7&1&0", usb);
    addDrive(letter, DRIVE_REMOVABLE);
    // The volume and the interface below get the same type and number. That pair is what ties a
    // drive letter to its disk interface, and through the interface to the disk node.
    setVolume(letter, kDiskDeviceType, number);
    addInterface(kDiskClass, {L"\\\\?\\usbstor#disk&ven_fake#" + std::to_wstring(number) +
                                  L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                              kDiskDeviceType, number, disk, true});
  }
}

// The changes run with the lock held, so they must not wait for another thread that itself needs
// the tree.
void FakeDeviceTree::together(const std::function<void()>& changes) {
  const Guard guard(*this);
  changes();
}

void FakeDeviceTree::failCall(DeviceCall call, int nth) {
  const Guard guard(*this);
  // `nth` counts from the tree's creation, not from this call, because calls_ is never reset.
  // After three calls of a kind, 4 fails the next one and 3 has no effect. There is one slot per
  // kind, so a later failCall replaces an earlier one; 0 never matches.
  failAt_[static_cast<int>(call)] = nth;
}

void FakeDeviceTree::detailSizeIs(DWORD bytes) {
  const Guard guard(*this);
  detailSizeOverridden_ = true;
  detailSize_ = bytes;
}

void FakeDeviceTree::driveListResultIs(DWORD result) {
  const Guard guard(*this);
  driveListOverridden_ = true;
  driveListResult_ = result;
}

void FakeDeviceTree::driveListIs(const std::wstring& units, DWORD result) {
  // Both overrides are needed: LogicalDriveStrings swaps in the given units first, then takes the
  // overridden branch that returns `result` as it stands.
  driveListResultIs(result);
  const Guard guard(*this);
  driveListGiven_ = true;
  driveListUnits_ = units;
}

void FakeDeviceTree::onCall(DeviceCall call, std::function<void(wchar_t letter)> hook) {
  const Guard guard(*this);
  hooks_[call] = std::move(hook);
}

// The hook is copied under the lock and run after the lock is released. It can therefore change
// the tree, wait for another thread that calls in, or even replace itself through onCall, without
// blocking others or destroying the function while it runs.
void FakeDeviceTree::runHook(DeviceCall call, wchar_t letter) {
  std::function<void(wchar_t)> hook;
  {
    const Guard guard(*this);
    const auto found = hooks_.find(call);
    if (found == hooks_.end()) return;
    hook = found->second;
  }
  hook(letter);
}

int FakeDeviceTree::calls(DeviceCall call) const {
  const Guard guard(*this);
  return calls_[static_cast<int>(call)];
}

int FakeDeviceTree::totalCalls() const {
  const Guard guard(*this);
  int total = 0;
  for (int n : calls_) total += n;
  return total;
}

std::vector<CallEvent> FakeDeviceTree::timeline() const {
  const Guard guard(*this);
  return timeline_;
}

bool FakeDeviceTree::clean() const {
  const Guard guard(*this);
  // Misuses count as well as leftovers: a handle closed twice leaves liveHandles_ empty, yet the
  // tree is not clean.
  return liveHandles_.empty() && liveSets_.empty() && liveBuffers_.empty() && misuses_.empty();
}

std::string FakeDeviceTree::describe() const {
  const Guard guard(*this);
  std::ostringstream out;
  out << "fake device tree: " << handlesGiven_ << " handles given, " << liveHandles_.size() << " open; "
      << setsGiven_ << " sets given, " << liveSets_.size() << " not destroyed; " << buffersGiven_
      << " buffers given, " << liveBuffers_.size() << " not freed";
  for (const std::string& what : misuses_) out << "\n  misuse: " << what;
  out << "\n  calls:";
  for (int i = 0; i < static_cast<int>(DeviceCall::kCount); ++i) {
    if (calls_[i] != 0) out << ' ' << DeviceCallName(static_cast<DeviceCall>(i)) << '=' << calls_[i];
  }
  return out.str();
}

// Needs the lock held, and is to be called once per simulated call, as it both logs and counts.
// The count goes up before the comparison, and equality makes the failure happen once: with
// failAt_ at 2, call 1 passes, call 2 fails and call 3 passes again. Failed calls are counted too.
bool FakeDeviceTree::failsNow(DeviceCall call, wchar_t letter) {
  const int kind = static_cast<int>(call);
  timeline_.push_back({call, letter, ::GetCurrentThreadId()});
  return ++calls_[kind] == failAt_[kind];
}

void FakeDeviceTree::misuse(const std::string& what) { misuses_.push_back(what); }

// The address returned is also the identity of a class: EnumInterfaces compares it with the list
// stored for a set. An unknown class gives null.
const std::deque<FakeInterface>* FakeDeviceTree::interfacesOf(const GUID& interfaceClass) const {
  if (SameGuid(interfaceClass, kDiskClass)) return &diskInterfaces_;
  if (SameGuid(interfaceClass, kCdRomClass)) return &cdRomInterfaces_;
  return nullptr;
}

DWORD WINAPI FakeDeviceTree::LogicalDriveStrings(DWORD length, LPWSTR buffer) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  // Runs before the lock is taken and before the list is built, so a drive the hook adds or
  // removes already shows in this answer.
  tree.runHook(DeviceCall::kGetLogicalDriveStrings, 0);
  const Guard guard(tree);
  if (tree.failsNow(DeviceCall::kGetLogicalDriveStrings)) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Remembered even when the call ends up reporting a size only, so that DriveType can tell
  // whether a root points into this buffer.
  tree.listBuffer_ = buffer;
  tree.listLength_ = length;
  std::wstring list;
  // Four units per drive: letter, colon, backslash and null. Drives C and E make 8 units, and the
  // string's own terminator is the ninth, the extra null that ends the list.
  for (const auto& [letter, type] : tree.drives_) {
    list += letter;
    list += L":\\";
    list += L'\0';
  }
  if (tree.driveListGiven_) list = tree.driveListUnits_;
  if (tree.driveListOverridden_) {
    // Writes what fits, as a list that changed between two calls might.
    std::wmemcpy(buffer, list.c_str(), std::min<std::size_t>(list.size(), length));
    return tree.driveListResult_;
  }
  // With those two drives, a length of 8 or less returns 9 and writes nothing; a length of 9
  // writes everything and returns 8, which leaves out the final null.
  if (list.size() + 1 > length) return static_cast<DWORD>(list.size() + 1);
  std::wmemcpy(buffer, list.c_str(), list.size() + 1);
  return static_cast<DWORD>(list.size());
}

DWORD WINAPI FakeDeviceTree::LogicalDrives() {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  if (tree.failsNow(DeviceCall::kGetLogicalDrives)) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  DWORD letters = 0;
  for (const auto& drive : tree.drives_) {
    // Bit 0 stands for A, so drives C and E give 0x14. Letters outside A to Z are left out, since
    // they would shift beyond the 26 letter bits.
    if (drive.first >= L'A' && drive.first <= L'Z') letters |= 1u << (drive.first - L'A');
  }
  return letters;
}

UINT WINAPI FakeDeviceTree::DriveType(LPCWSTR root) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  // This check comes first because everything after it reads the root up to its null. If a
  // three-unit buffer holds just "C:\", a root at its start has no null before `end`, which is
  // misuse. Such a call is neither counted nor kept in driveTypeRoots_. Roots outside the buffer,
  // such as copies, skip the check.
  const wchar_t* end = tree.listBuffer_ + tree.listLength_;
  if (tree.listBuffer_ != nullptr && root >= tree.listBuffer_ && root < end &&
      std::find(root, end, L'\0') == end) {
    // Reading the root would run past the list's buffer.
    tree.misuse("GetDriveType given a root that does not end within the drive list's buffer");
    return DRIVE_NO_ROOT_DIR;
  }
  tree.driveTypeRoots_.push_back(root);
  if (tree.failsNow(DeviceCall::kGetDriveType, root[0])) return DRIVE_UNKNOWN;
  // Accepts exactly the form "X:\"; without the trailing backslash the drive is reported as having
  // no root.
  if (std::wcslen(root) != 3 || root[1] != L':' || root[2] != L'\\') return DRIVE_NO_ROOT_DIR;
  for (const auto& [letter, type] : tree.drives_) {
    if (letter == root[0]) return type;
  }
  return DRIVE_NO_ROOT_DIR;
}

HANDLE WINAPI FakeDeviceTree::OpenDevice(LPCWSTR path, DWORD access, DWORD share,
                                         LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                         HANDLE templateFile) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const std::wstring name = path;
  // A volume path is exactly six units, "\\.\E:", with the letter at index 4 and the colon at
  // index 5. With a trailing backslash it has seven and is looked up as an interface path instead.
  const bool isVolume = name.size() == 6 && name.compare(0, 4, L"\\\\.\\") == 0 && name[5] == L':';
  // The hook runs before the lock and the lookup, so a hook that pulls this drive makes this very
  // open fail with ERROR_FILE_NOT_FOUND.
  if (isVolume) tree.runHook(DeviceCall::kOpenVolume, name[4]);
  const Guard guard(tree);
  tree.opens_.push_back({path, access, share, disposition, flags, security != nullptr, templateFile != nullptr});
  Target target;
  if (isVolume) {
    // A volume whose drive was pulled is gone with it.
    if (tree.failsNow(DeviceCall::kOpenVolume, name[4]) || tree.volumes_.count(name[4]) == 0 ||
        !tree.hasDrive(name[4])) {
      ::SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    target.isVolume = true;
    target.letter = name[4];
  } else {
    if (tree.failsNow(DeviceCall::kOpenInterface)) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // The target keeps a pointer into the deque, which stays valid when push_back adds more
    // interfaces; a vector could move its elements and leave open handles dangling.
    for (const auto* list : {&tree.diskInterfaces_, &tree.cdRomInterfaces_}) {
      for (const FakeInterface& device : *list) {
        if (device.path == name) target.device = &device;
      }
    }
    if (target.device == nullptr || !target.device->openable) {
      ::SetLastError(target.device == nullptr ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Handles and sets draw from one counter, so a value is never given out twice and never means
  // both. The first is 0x40000, the next 0x40004. A second close or a set passed to CloseDevice
  // therefore finds nothing and is noted as misuse.
  HANDLE handle = reinterpret_cast<HANDLE>(tree.nextHandle_);
  tree.nextHandle_ += 4;
  tree.liveHandles_[handle] = target;
  ++tree.handlesGiven_;
  return handle;
}

BOOL WINAPI FakeDeviceTree::DeviceIoControl(HANDLE device, DWORD code, LPVOID /*in*/, DWORD /*inBytes*/, LPVOID out,
                                            DWORD outBytes, LPDWORD returned, LPOVERLAPPED overlapped) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  // The lookup has to come before failsNow, since the target decides whether this counts as a
  // volume or an interface query. A call on an unknown handle is thus misuse but does not appear
  // in the counts.
  const auto found = tree.liveHandles_.find(device);
  if (found == tree.liveHandles_.end()) {
    tree.misuse("DeviceIoControl on a handle that is not open");
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const Target& target = found->second;
  if (tree.failsNow(target.isVolume ? DeviceCall::kVolumeNumber : DeviceCall::kInterfaceNumber, target.letter)) {
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (code != IOCTL_STORAGE_GET_DEVICE_NUMBER || out == nullptr || outBytes < sizeof(STORAGE_DEVICE_NUMBER) ||
      overlapped != nullptr) {
    tree.misuse("DeviceIoControl other than a plain storage device number query");
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  STORAGE_DEVICE_NUMBER number = {};
  if (target.isVolume) {
    // at() finds its entry: OpenDevice refuses letters without a volume, and entries of volumes_
    // are never erased. A handle opened before its drive was removed therefore still answers.
    const Volume& volume = tree.volumes_.at(target.letter);
    number = {volume.deviceType, volume.deviceNumber, volume.partition};
  } else {
    number = {target.device->deviceType, target.device->deviceNumber, 0};
  }
  std::memcpy(out, &number, sizeof(number));
  if (returned != nullptr) *returned = sizeof(number);
  return TRUE;
}

// Needs the lock held. Erasing by key returns 0 when the value is not there, which covers both a
// value never handed out and one returned a second time.
template <typename Live>
BOOL FakeDeviceTree::giveBack(Live& live, typename Live::key_type value, const char* misuseText) {
  if (live.erase(value) != 0) return TRUE;
  misuse(misuseText);
  ::SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WINAPI FakeDeviceTree::CloseDevice(HANDLE device) {
  const AllocationsSucceedHere machineSide;
  const Guard guard(*g_tree);
  return g_tree->giveBack(g_tree->liveHandles_, device, "closing a handle that is not open");
}

HDEVINFO WINAPI FakeDeviceTree::ClassDevs(const GUID* interfaceClass, PCWSTR enumerator, HWND parent,
                                          DWORD flags) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  tree.classRequests_.push_back({*interfaceClass, enumerator != nullptr, parent != nullptr, flags});
  if (tree.failsNow(DeviceCall::kGetClassDevs)) {
    ::SetLastError(ERROR_INVALID_DATA);
    return INVALID_HANDLE_VALUE;
  }
  // An unknown class still gets a valid, empty set, which has to be destroyed like others. A set
  // points at the tree's own list rather than a copy, so interfaces added later turn up in a
  // running enumeration.
  static const std::deque<FakeInterface> kNone;
  const std::deque<FakeInterface>* list = tree.interfacesOf(*interfaceClass);
  HDEVINFO set = reinterpret_cast<HDEVINFO>(tree.nextHandle_);
  tree.nextHandle_ += 4;
  tree.liveSets_[set] = list != nullptr ? list : &kNone;
  ++tree.setsGiven_;
  return set;
}

BOOL WINAPI FakeDeviceTree::EnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                           DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  const auto found = tree.liveSets_.find(set);
  if (found == tree.liveSets_.end()) {
    tree.misuse("enumerating a set that is not live");
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The injected failure sets an error other than ERROR_NO_MORE_ITEMS, so a caller can tell a
  // broken enumeration from the normal end of the list.
  if (tree.failsNow(DeviceCall::kEnumInterfaces)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    tree.misuse("interface data without its cbSize");
    ::SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // The set was made for one class; asking it for another finds nothing.
  const std::deque<FakeInterface>& list = *found->second;
  if (device != nullptr || tree.interfacesOf(*interfaceClass) != &list || index >= list.size()) {
    ::SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = *interfaceClass;
  data->Flags = SPINT_ACTIVE;
  // Carries the index to InterfaceDetail, raised by one so that a zeroed record, which never came
  // from an enumeration, can be told from the first interface.
  data->Reserved = static_cast<ULONG_PTR>(index) + 1;
  return TRUE;
}

// Serves both halves of the usual two-step query. Without a buffer it names the size, and with one
// it fills in the path and the device record. The set and the interface record are checked before
// that split, so a call with a bad one is misuse and counts as neither kDetailSize nor kDetail.
BOOL WINAPI FakeDeviceTree::InterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                            PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailBytes,
                                            PDWORD requiredBytes, PSP_DEVINFO_DATA device) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  const auto found = tree.liveSets_.find(set);
  const std::deque<FakeInterface>* list = found == tree.liveSets_.end() ? nullptr : found->second;
  if (list == nullptr || data == nullptr || data->Reserved == 0 || data->Reserved > list->size()) {
    tree.misuse("interface detail for an interface the set did not give");
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const FakeInterface& entry = (*list)[data->Reserved - 1];
  // The path starts after the 4-byte cbSize and needs its terminator: a path of 10 units takes 4 +
  // 11 * 2 = 26 bytes.
  const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                          (entry.path.size() + 1) * sizeof(wchar_t));

  if (detail == nullptr) {
    if (tree.failsNow(DeviceCall::kDetailSize)) {
      // A size is named all the same: only the error says the query failed.
      if (requiredBytes != nullptr) *requiredBytes = needed;
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A size query that works also returns FALSE; ERROR_INSUFFICIENT_BUFFER is what marks it as
    // answered. The size from detailSizeIs replaces the real one only here, while the copy below
    // still demands `needed`.
    if (requiredBytes != nullptr) *requiredBytes = tree.detailSizeOverridden_ ? tree.detailSize_ : needed;
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }

  if (tree.failsNow(DeviceCall::kDetail)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pointer must be the start of a block from AllocateBuffer that is still live. Claiming less
  // than the block holds is allowed, claiming more is misuse.
  const auto buffer = tree.liveBuffers_.find(detail);
  if (buffer == tree.liveBuffers_.end() || buffer->second < detailBytes) {
    tree.misuse("detail buffer smaller than the size given for it");
    ::SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // cbSize is the size of the fixed structure, not of the whole buffer. Because AllocateBuffer
  // fills blocks with 0xCD, a cbSize that was never set does not match by chance.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) ||
      (device != nullptr && device->cbSize != sizeof(SP_DEVINFO_DATA))) {
    tree.misuse("detail or device record without its cbSize");
    ::SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // Reached when the caller trusted a size that was too small: after detailSizeIs(8), an 8-byte
  // block passes the checks above but cannot take a path that needs 26 bytes. This is an ordinary
  // failure, not misuse.
  if (detailBytes < needed) {
    if (requiredBytes != nullptr) *requiredBytes = needed;
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(detail->DevicePath, entry.path.c_str(), entry.path.size() + 1);
  if (device != nullptr) {
    device->ClassGuid = data->InterfaceClassGuid;
    // The node number is the link to the device tree: it is what Parent and DeviceId look up in
    // nodes_.
    device->DevInst = entry.devInst;
    device->Reserved = 0;
  }
  return TRUE;
}

BOOL WINAPI FakeDeviceTree::DestroySet(HDEVINFO set) {
  const AllocationsSucceedHere machineSide;
  const Guard guard(*g_tree);
  return g_tree->giveBack(g_tree->liveSets_, set, "destroying a set that is not live");
}

CONFIGRET WINAPI FakeDeviceTree::Parent(PDEVINST parent, DEVINST device, ULONG flags) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  // Flags are noted as misuse, yet the call is still answered, so the module runs on and the test
  // fails when the tree is destroyed.
  if (flags != 0) tree.misuse("CM_Get_Parent with flags");
  if (tree.failsNow(DeviceCall::kGetParent)) return CR_FAILURE;
  const auto found = tree.nodes_.find(device);
  // A parent of 0 marks the top of the tree and gives the same result as an unknown node; *parent
  // is then left untouched.
  if (found == tree.nodes_.end() || found->second.parent == 0) return CR_NO_SUCH_DEVNODE;
  *parent = found->second.parent;
  return CR_SUCCESS;
}

CONFIGRET WINAPI FakeDeviceTree::DeviceId(DEVINST device, PWSTR buffer, ULONG length, ULONG flags) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  if (flags != 0) tree.misuse("CM_Get_Device_IDW with flags");
  if (tree.failsNow(DeviceCall::kGetDeviceId)) return CR_FAILURE;
  const auto found = tree.nodes_.find(device);
  if (found == tree.nodes_.end()) return CR_NO_SUCH_DEVNODE;
  // As documented: what fits, and no terminator when there is no room for it.
  const std::wstring& id = found->second.instanceId;
  // For an ID of 10 units, a length of 11 copies it with its null and succeeds. A length of 10
  // copies all 10 units, writes no null and returns CR_BUFFER_SMALL, so the buffer must not be
  // read as a string then.
  const std::size_t copied = std::min<std::size_t>(id.size(), length);
  std::wmemcpy(buffer, id.c_str(), copied);
  if (copied < length) {
    buffer[copied] = L'\0';
    return CR_SUCCESS;
  }
  return CR_BUFFER_SMALL;
}

void* FakeDeviceTree::AllocateBuffer(std::size_t bytes) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  if (tree.failsNow(DeviceCall::kAllocateBuffer)) return nullptr;
  // The guard bytes are added on top of the request, and liveBuffers_ stores the size without
  // them, so InterfaceDetail measures against what the module asked for and GuardIntact knows
  // where the guard begins.
  auto* buffer = static_cast<unsigned char*>(std::malloc(bytes + kGuardBytes));
  if (buffer == nullptr) return nullptr;
  // Garbage rather than zeros, so that a field the module forgets to set
  // shows; a guard behind the block shows a write past its end.
  std::memset(buffer, 0xCD, bytes);
  std::memset(buffer + bytes, kGuardByte, kGuardBytes);
  tree.liveBuffers_[buffer] = bytes;
  ++tree.buffersGiven_;
  return buffer;
}

void FakeDeviceTree::FreeBuffer(void* buffer) {
  const AllocationsSucceedHere machineSide;
  FakeDeviceTree& tree = *g_tree;
  const Guard guard(tree);
  // Looked up before anything is released: a second free is noted and goes no further, where
  // std::free would corrupt the heap. A null pointer is never in the map, so freeing it counts as
  // misuse too.
  const auto found = tree.liveBuffers_.find(buffer);
  if (found == tree.liveBuffers_.end()) {
    tree.misuse("freeing a buffer that is not live");
    return;
  }
  // The guard has to be read before std::free, as the block may not be touched afterwards. An
  // overrun is thus noticed at the time of the free, not at the write itself.
  if (!GuardIntact(buffer, found->second)) tree.misuse("written past the end of a detail buffer");
  std::free(buffer);
  tree.liveBuffers_.erase(found);
}

}  // namespace zr::test
