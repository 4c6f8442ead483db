// The entries into the OS of the drive scan, the drive watcher and the
// device identification, for what Wine cannot present (a USB stick behind a
// drive letter, its place in the device tree). Production binds them to the
// real calls (detection/DevicePlatform.cpp); a test's fake device tree or the
// simulated-device module may swap them and put them back, but only while no
// drive watcher runs: the table is read without a lock.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstddef>

#include "environment/UniqueResource.h"

namespace zr {

// The device interface classes the identification walks (GUID_DEVINTERFACE_DISK
// and GUID_DEVINTERFACE_CDROM), for the module and the simulated device tree.
inline constexpr GUID kDiskInterfaceClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
inline constexpr GUID kCdRomInterfaceClass = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

struct DevicePlatform {
  DWORD(WINAPI* getLogicalDriveStrings)(DWORD length, LPWSTR buffer);
  // The drive letters as a bit mask (GetLogicalDrives): the drive watcher's look.
  DWORD(WINAPI* getLogicalDrives)();
  UINT(WINAPI* getDriveType)(LPCWSTR root);
  // CreateFileW on volumes and device interfaces; closed with closeDevice.
  HANDLE(WINAPI* openDevice)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
  BOOL(WINAPI* deviceIoControl)(HANDLE device, DWORD code, LPVOID in, DWORD inBytes, LPVOID out,
                                DWORD outBytes, LPDWORD returned, LPOVERLAPPED overlapped);
  BOOL(WINAPI* closeDevice)(HANDLE device);
  HDEVINFO(WINAPI* getClassDevs)(const GUID* interfaceClass, PCWSTR enumerator, HWND parent, DWORD flags);
  BOOL(WINAPI* enumDeviceInterfaces)(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                     DWORD index, PSP_DEVICE_INTERFACE_DATA data);
  BOOL(WINAPI* getDeviceInterfaceDetail)(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                         PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailBytes,
                                         PDWORD requiredBytes, PSP_DEVINFO_DATA device);
  BOOL(WINAPI* destroyDeviceInfoList)(HDEVINFO set);
  CONFIGRET(WINAPI* getParentDevice)(PDEVINST parent, DEVINST device, ULONG flags);
  CONFIGRET(WINAPI* getDeviceId)(DEVINST device, PWSTR buffer, ULONG length, ULONG flags);
  // The interface detail buffer (process heap); null when it cannot be had.
  void* (*allocateDeviceBuffer)(std::size_t bytes);
  void (*freeDeviceBuffer)(void* buffer);
};

DevicePlatform& DeviceCalls();

// The production binding, for tests that restore it.
const DevicePlatform& RealDeviceCalls();

// Owners for what the device entries hand out: volume and interface handles,
// device information sets and interface detail buffers. Each goes back
// through the entry of the table in force, so a test's fake device tree sees
// every one come back.
namespace device_close {
inline HANDLE InvalidHandle() noexcept { return INVALID_HANDLE_VALUE; }  // SetupDiGetClassDevsW's failure too
inline void* NoBuffer() noexcept { return nullptr; }
inline void Handle(HANDLE h) noexcept { DeviceCalls().closeDevice(h); }
inline void InfoSet(HDEVINFO set) noexcept { DeviceCalls().destroyDeviceInfoList(set); }
inline void Buffer(void* buffer) noexcept { DeviceCalls().freeDeviceBuffer(buffer); }
}  // namespace device_close

using UniqueDeviceHandle =
    UniqueResource<HANDLE, ClosedThrough<HANDLE, &device_close::InvalidHandle, &device_close::Handle>>;
using UniqueDeviceInfoSet =
    UniqueResource<HDEVINFO, ClosedThrough<HDEVINFO, &device_close::InvalidHandle, &device_close::InfoSet>>;
using UniqueDeviceBuffer =
    UniqueResource<void*, ClosedThrough<void*, &device_close::NoBuffer, &device_close::Buffer>>;

}  // namespace zr
