// Owners for what the device identification acquires: volume and interface
// handles, device information sets and interface detail buffers. Each is
// released through the platform table that handed it out, so a test's fake
// device tree sees every one come back.
#pragma once

#include "detection/DevicePlatform.h"
#include "environment/UniqueResource.h"

namespace zr {

struct DeviceHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { DeviceCalls().closeDevice(h); }
};

// SetupDiGetClassDevsW reports failure as INVALID_HANDLE_VALUE, too.
struct DeviceInfoSetTraits {
  static HDEVINFO Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HDEVINFO set) noexcept { DeviceCalls().destroyDeviceInfoList(set); }
};

struct DeviceBufferTraits {
  static void* Invalid() noexcept { return nullptr; }
  static void Close(void* buffer) noexcept { DeviceCalls().freeDeviceBuffer(buffer); }
};

using UniqueDeviceHandle = UniqueResource<HANDLE, DeviceHandleTraits>;
using UniqueDeviceInfoSet = UniqueResource<HDEVINFO, DeviceInfoSetTraits>;
using UniqueDeviceBuffer = UniqueResource<void*, DeviceBufferTraits>;

}  // namespace zr
