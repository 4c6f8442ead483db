// The machine's drives and device tree as the drive scan and the device
// identification see them, for what Wine cannot present: a USB stick behind a
// drive letter. While a tree lives, the platform table's device entries answer
// from it (and are put back afterwards). It counts every handle, device
// information set and detail buffer it hands out and every one that comes
// back, and notes any misuse; a tree that is not left clean fails the test.
// Its entry points stand for the machine: an allocation failure injected
// into the module's thread never strikes inside them. The drive watcher calls
// in from its own thread while a test changes the machine (plugs a stick in,
// pulls it) or scans: every entry and every change holds the tree's lock.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PlatformOverrideScope.h"


namespace zr::test {

// GUID_DEVINTERFACE_DISK and GUID_DEVINTERFACE_CDROM, written out here on
// their own so that a wrong class in the module does not go unseen.
inline constexpr GUID kDiskClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
inline constexpr GUID kCdRomClass = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

inline constexpr DWORD kDiskDeviceType = 7;   // FILE_DEVICE_DISK
inline constexpr DWORD kCdRomDeviceType = 2;  // FILE_DEVICE_CD_ROM

// Each device entry of the platform table, with opening and querying split
// by what they act on (a volume or an interface).
enum class DeviceCall {
  kGetLogicalDriveStrings,
  kGetDriveType,
  kOpenVolume,
  kVolumeNumber,
  kGetClassDevs,
  kEnumInterfaces,
  kDetailSize,  // the detail call without a buffer
  kAllocateBuffer,
  kDetail,  // the detail call with the buffer
  kOpenInterface,
  kInterfaceNumber,
  kGetParent,
  kGetDeviceId,
  kGetLogicalDrives,
  kCount
};
const char* DeviceCallName(DeviceCall call);

struct FakeInterface {
  std::wstring path;
  DWORD deviceType = kDiskDeviceType;
  DWORD deviceNumber = 0;
  DEVINST devInst = 0;
  bool openable = true;
};

struct OpenRequest {
  std::wstring path;
  DWORD access = 0;
  DWORD share = 0;
  DWORD disposition = 0;
  DWORD flags = 0;
  bool security = false;
  bool templateFile = false;
};

// One call of the timeline: what was called, on which drive letter (the
// volume opened; 0 for calls that name none) and from which thread.
struct CallEvent {
  DeviceCall call = DeviceCall::kCount;
  wchar_t letter = 0;
  DWORD thread = 0;
};

struct ClassRequest {
  GUID interfaceClass = {};
  bool enumerator = false;
  bool parentWindow = false;
  DWORD flags = 0;
};

class FakeDeviceTree {
 public:
  FakeDeviceTree();
  ~FakeDeviceTree();
  FakeDeviceTree(const FakeDeviceTree&) = delete;
  FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

  // --- Describing the machine (also while the module runs) ---
  // A logical drive; the drive list holds them in the order added.
  void addDrive(wchar_t letter, UINT type);
  // The drive leaves the drive list and the letters, and its volume can no
  // longer be opened; what stands behind it stays, so that addDrive brings
  // the same device back.
  void removeDrive(wchar_t letter);
  // What "\\.\X:" answers to IOCTL_STORAGE_GET_DEVICE_NUMBER. A letter
  // without a volume cannot be opened.
  void setVolume(wchar_t letter, DWORD deviceType, DWORD deviceNumber, DWORD partition = 1);
  // Interfaces of a class, enumerated in the order added.
  void addInterface(const GUID& interfaceClass, const FakeInterface& device);
  // A device node with its instance ID and its parent (0: none).
  void addNode(DEVINST node, const std::wstring& instanceId, DEVINST parent = 0);

  // A USB storage device with one disk per drive letter: for each letter a
  // removable drive, its volume, a disk interface and a disk node (its own
  // ID "USBSTOR\..."), all under one USB node with `instanceId`, which sits
  // under a hub node. Disk numbers are given out from 1 upwards.
  void addUsbStorage(const std::wstring& instanceId, const std::wstring& letters);
  // Makes `changes` at once: no call from another thread comes between them
  // (two sticks plugged in together).
  void together(const std::function<void()>& changes);

  // --- Making calls fail ---
  // The `nth` call (from 1) of the kind fails, once, as the real call fails.
  void failCall(DeviceCall call, int nth = 1);
  // The detail size query reports this size (and fails as it does).
  void detailSizeIs(DWORD bytes);
  // GetLogicalDriveStringsW returns this, whatever the list.
  void driveListResultIs(DWORD result);
  // GetLogicalDriveStringsW writes these units (as many as fit) in place of
  // the drives' list and returns `result`. A root that the scan hands on
  // must end within the buffer; one that does not is misuse.
  void driveListIs(const std::wstring& units, DWORD result);
  // Runs `hook` at each call of the kind (before the tree answers, outside
  // its lock, on the caller's thread) with the letter the call names (0 for
  // none): the volume opens and the drive list, so that a test can act in
  // the middle of a scan or an identification.
  void onCall(DeviceCall call, std::function<void(wchar_t letter)> hook);

  // --- What happened ---
  // Counts and the timeline may be read while other threads call in; the
  // lists below only once they have stopped.
  int calls(DeviceCall call) const;
  int totalCalls() const;
  std::vector<CallEvent> timeline() const;
  const std::vector<OpenRequest>& opens() const { return opens_; }
  const std::vector<ClassRequest>& classRequests() const { return classRequests_; }
  const std::vector<std::wstring>& driveTypeRoots() const { return driveTypeRoots_; }
  int handlesGiven() const { return handlesGiven_; }
  int setsGiven() const { return setsGiven_; }
  int buffersGiven() const { return buffersGiven_; }
  // Everything handed out came back exactly once, and no call was misused.
  bool clean() const;
  std::string describe() const;

 private:
  struct Volume {
    DWORD deviceType = 0;
    DWORD deviceNumber = 0;
    DWORD partition = 0;
  };
  struct Node {
    std::wstring instanceId;
    DEVINST parent = 0;
  };
  struct Target {
    bool isVolume = false;
    wchar_t letter = 0;
    const FakeInterface* device = nullptr;
  };

  // Holds the tree's lock for an entry or a change.
  class Guard {
   public:
    explicit Guard(const FakeDeviceTree& tree);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    const FakeDeviceTree& tree_;
  };

  bool failsNow(DeviceCall call, wchar_t letter = 0);
  void runHook(DeviceCall call, wchar_t letter);
  bool hasDrive(wchar_t letter) const;
  void misuse(const std::string& what);
  // Takes a handle or set back; one not handed out (or given back twice) is misuse.
  template <typename Live>
  BOOL giveBack(Live& live, typename Live::key_type value, const char* misuseText);
  const std::deque<FakeInterface>* interfacesOf(const GUID& interfaceClass) const;

  // The platform's device entries, answered from the current tree.
  static DWORD WINAPI LogicalDriveStrings(DWORD length, LPWSTR buffer);
  static DWORD WINAPI LogicalDrives();
  static UINT WINAPI DriveType(LPCWSTR root);
  static HANDLE WINAPI OpenDevice(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile);
  static BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inBytes, LPVOID out,
                                     DWORD outBytes, LPDWORD returned, LPOVERLAPPED overlapped);
  static BOOL WINAPI CloseDevice(HANDLE device);
  static HDEVINFO WINAPI ClassDevs(const GUID* interfaceClass, PCWSTR enumerator, HWND parent, DWORD flags);
  static BOOL WINAPI EnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                    DWORD index, PSP_DEVICE_INTERFACE_DATA data);
  static BOOL WINAPI InterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                     PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailBytes,
                                     PDWORD requiredBytes, PSP_DEVINFO_DATA device);
  static BOOL WINAPI DestroySet(HDEVINFO set);
  static CONFIGRET WINAPI Parent(PDEVINST parent, DEVINST device, ULONG flags);
  static CONFIGRET WINAPI DeviceId(DEVINST device, PWSTR buffer, ULONG length, ULONG flags);
  static void* AllocateBuffer(std::size_t bytes);
  static void FreeBuffer(void* buffer);

  // Only the device entries are swapped, and put back at the end.
  DeviceCallsOverride devices_;

  mutable CRITICAL_SECTION lock_;
  std::vector<std::pair<wchar_t, UINT>> drives_;
  std::map<wchar_t, Volume> volumes_;
  // Open handles point at their interface: a deque keeps it in place while
  // a stick plugged in meanwhile adds its own.
  std::deque<FakeInterface> diskInterfaces_;
  std::deque<FakeInterface> cdRomInterfaces_;
  std::map<DEVINST, Node> nodes_;
  DWORD nextDiskNumber_ = 1;
  DEVINST nextNode_ = 0x100;

  int calls_[static_cast<int>(DeviceCall::kCount)] = {};
  int failAt_[static_cast<int>(DeviceCall::kCount)] = {};
  bool detailSizeOverridden_ = false;
  DWORD detailSize_ = 0;
  bool driveListOverridden_ = false;
  DWORD driveListResult_ = 0;
  bool driveListGiven_ = false;
  std::wstring driveListUnits_;
  // The buffer of the last drive list call, for the roots taken from it.
  const wchar_t* listBuffer_ = nullptr;
  DWORD listLength_ = 0;

  std::map<DeviceCall, std::function<void(wchar_t)>> hooks_;
  std::vector<CallEvent> timeline_;

  std::vector<OpenRequest> opens_;
  std::vector<ClassRequest> classRequests_;
  std::vector<std::wstring> driveTypeRoots_;
  std::map<HANDLE, Target> liveHandles_;
  std::map<HDEVINFO, const std::deque<FakeInterface>*> liveSets_;
  std::map<void*, std::size_t> liveBuffers_;
  std::uintptr_t nextHandle_ = 0x40000;
  int handlesGiven_ = 0;
  int setsGiven_ = 0;
  int buffersGiven_ = 0;
  std::vector<std::string> misuses_;
};

}  // namespace zr::test
