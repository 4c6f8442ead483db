// From a drive letter to the instance ID of its USB device (see
// DeviceIdentification.h): the volume's storage device number, the disk or
// CD-ROM interface answering the same number, and that device's parent node.
// Every device call goes through the platform table; every handle, set and
// buffer is owned from the moment it is acquired, so each early return below
// releases what the steps before it opened.
#include "DeviceIdentification.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>

#include "environment/BoundedText.h"
#include "log/BoundaryGuard.h"
#include "log/DebugLog.h"
#include "detection/DevicePlatform.h"

namespace zr {

namespace {

constexpr DWORD kPresentInterfaces = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;
constexpr DWORD kNoDeviceNumber = 0xFFFFFFFF;

// Zero-filled before the ID is asked for; instance IDs are at most 200 units.
constexpr ULONG kDeviceIdChars = 256;

constexpr const wchar_t* kBlockSeparator = L"------------- *************** ------------- \r\n";

// The detail record's fixed part: what cbSize holds, and the least a buffer
// must have before cbSize can be written into it.
constexpr DWORD kDetailFixedBytes = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
static_assert(sizeof(void*) != 4 || kDetailFixedBytes == 6, "32-bit SetupAPI expects a 6-byte detail record");

// A query handle: neither read nor write access is needed for the number.
UniqueDeviceHandle OpenForQuery(const wchar_t* path) {
  return UniqueDeviceHandle(DeviceCalls().openDevice(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
}

bool QueryDeviceNumber(HANDLE device, STORAGE_DEVICE_NUMBER& number) {
  number = {};
  DWORD returned = 0;
  return DeviceCalls().deviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                    sizeof(number), &returned, nullptr) != FALSE;
}

enum class InterfaceVisit { kNoMatch, kMatch, kGiveUp };

// One interface of the walk: its path, opened for the same query as the
// volume. Any failure here ends the whole identification.
InterfaceVisit VisitInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData,
                              const STORAGE_DEVICE_NUMBER& volume, DEVINST& device) {
  DWORD required = 0;
  const BOOL sized = DeviceCalls().getDeviceInterfaceDetail(set, &interfaceData, nullptr, 0, &required, nullptr);
  // Without a buffer the call reports the size by failing with
  // ERROR_INSUFFICIENT_BUFFER; any other failure, or a size that cannot even
  // hold cbSize, leaves nothing sound to allocate.
  if (!sized && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return InterfaceVisit::kGiveUp;
  if (required < kDetailFixedBytes) return InterfaceVisit::kGiveUp;

  UniqueDeviceBuffer buffer(DeviceCalls().allocateDeviceBuffer(required));
  if (!buffer) return InterfaceVisit::kGiveUp;
  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.get());
  detail->cbSize = kDetailFixedBytes;

  SP_DEVINFO_DATA deviceData = {};
  deviceData.cbSize = sizeof(deviceData);
  if (!DeviceCalls().getDeviceInterfaceDetail(set, &interfaceData, detail, required, nullptr, &deviceData)) {
    return InterfaceVisit::kGiveUp;
  }

  const UniqueDeviceHandle handle = OpenForQuery(detail->DevicePath);
  if (!handle) return InterfaceVisit::kGiveUp;

  // The partition does not matter: every partition of one disk has the same
  // device number and type.
  STORAGE_DEVICE_NUMBER number = {};
  if (QueryDeviceNumber(handle.get(), number) && number.DeviceNumber == volume.DeviceNumber &&
      number.DeviceType == volume.DeviceType) {
    device = deviceData.DevInst;
    return InterfaceVisit::kMatch;
  }
  return InterfaceVisit::kNoMatch;
}

// The parent's instance ID, read into the zero-filled buffer. The two calls'
// results are not looked at: a failure leaves the buffer empty. The text is
// taken up to its terminator, or the buffer's end should it have none.
std::wstring ParentInstanceId(DEVINST device) {
  DEVINST parent = 0;
  DeviceCalls().getParentDevice(&parent, device, 0);
  wchar_t id[kDeviceIdChars] = {};
  DeviceCalls().getDeviceId(parent, id, kDeviceIdChars, 0);
  return std::wstring(id, BoundedLength(id, kDeviceIdChars));
}

// Walks the class's interfaces for the one whose number is the volume's (the
// last one enumerated wins) and reads its parent's ID while the set is still
// held. Empty when nothing matched or the walk had to give up.
std::wstring MatchingParentId(const GUID& interfaceClass, const STORAGE_DEVICE_NUMBER& volume) {
  const UniqueDeviceInfoSet set(DeviceCalls().getClassDevs(&interfaceClass, nullptr, nullptr, kPresentInterfaces));
  if (!set) return {};

  bool matched = false;
  DEVINST device = 0;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!DeviceCalls().enumDeviceInterfaces(set.get(), nullptr, &interfaceClass, index, &interfaceData)) break;
    const InterfaceVisit visit = VisitInterface(set.get(), interfaceData, volume, device);
    if (visit == InterfaceVisit::kGiveUp) return {};
    if (visit == InterfaceVisit::kMatch) matched = true;
  }
  // Ending at index 0 means no interface at all, so nothing matched either.
  return matched ? ParentInstanceId(device) : std::wstring();
}

void WriteIdentificationBlock(const std::wstring& driveLetter, const std::wstring& instanceId) {
  ::OutputDebugStringW(kBlockSeparator);
  ::OutputDebugStringW(driveLetter.c_str());
  ::OutputDebugStringW(L"\r\n");
  ::OutputDebugStringW(instanceId.c_str());
  ::OutputDebugStringW(L"\r\n");
  ::OutputDebugStringW(kBlockSeparator);
}

DriveIdentity Identify(const std::wstring& driveLetter) {
  if (driveLetter.empty()) return {DriveTrace::kNotLookedAt, {}};

  wchar_t root[] = L"X:\\";
  root[0] = driveLetter[0];
  const UINT driveType = DeviceCalls().getDriveType(root);
  if (driveType != DRIVE_REMOVABLE && driveType != DRIVE_CDROM) return {DriveTrace::kNotLookedAt, {}};

  wchar_t volumePath[] = L"\\\\.\\X:";
  volumePath[4] = driveLetter[0];
  STORAGE_DEVICE_NUMBER volume = {};
  {
    const UniqueDeviceHandle handle = OpenForQuery(volumePath);
    if (!handle) return {};
    if (!QueryDeviceNumber(handle.get(), volume)) return {};
  }
  if (volume.DeviceNumber == kNoDeviceNumber) return {};

  const GUID& interfaceClass = driveType == DRIVE_CDROM ? kCdRomInterfaceClass : kDiskInterfaceClass;
  std::wstring instanceId = UpperCaseAscii(MatchingParentId(interfaceClass, volume));
  if (instanceId.empty()) return {};
  if (instanceId.find(L"USB") == std::wstring::npos) return {DriveTrace::kNotUsb, {}};
  WriteIdentificationBlock(driveLetter, instanceId);
  return {DriveTrace::kUsb, std::move(instanceId)};
}

}  // namespace

DriveIdentity IdentifyDrive(const std::wstring& driveLetter) {
  // Out of memory for a string, or a failing device call: the owners have
  // released everything. The drive's device goes unreported this time.
  DriveIdentity identity;
  RunGuarded([&] { identity = Identify(driveLetter); }, [&] {
    identity = DriveIdentity{};
    DebugLog(kLogDebug, L"KVR QueryDriveInstanceId failed %c:", driveLetter.empty() ? L'?' : driveLetter[0]);
  });
  return identity;
}

std::wstring QueryDriveInstanceId(const std::wstring& driveLetter) {
  DriveIdentity identity = IdentifyDrive(driveLetter);
  return identity.trace == DriveTrace::kUsb ? std::move(identity.instanceId) : std::wstring();
}

}  // namespace zr
