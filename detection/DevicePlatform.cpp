// Production binding of the device entries: the real Windows calls.
#include "detection/DevicePlatform.h"

namespace zr {

namespace {

// The block is not zeroed, so the caller must fill in what it needs, such as cbSize, before use;
// null when the heap has no room.
void* AllocateDeviceBuffer(std::size_t bytes) { return ::HeapAlloc(::GetProcessHeap(), 0, bytes); }
void FreeDeviceBuffer(void* buffer) { ::HeapFree(::GetProcessHeap(), 0, buffer); }

const DevicePlatform kReal = {
    &::GetLogicalDriveStringsW,
    &::GetLogicalDrives,
    &::GetDriveTypeW,
    &::CreateFileW,
    &::DeviceIoControl,
    &::CloseHandle,
    &::SetupDiGetClassDevsW,
    &::SetupDiEnumDeviceInterfaces,
    &::SetupDiGetDeviceInterfaceDetailW,
    &::SetupDiDestroyDeviceInfoList,
    &::CM_Get_Parent,
    &::CM_Get_Device_IDW,
    &AllocateDeviceBuffer,
    &FreeDeviceBuffer,
};

// A writable copy of kReal, which must stay defined above it.
DevicePlatform g_current = kReal;

}  // namespace

DevicePlatform& DeviceCalls() { return g_current; }

const DevicePlatform& RealDeviceCalls() { return kReal; }

}  // namespace zr
