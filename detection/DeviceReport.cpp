// One device's alert, as the drive scan raises it (see DeviceReport.h).
#include "DeviceReport.h"

#include "audit/UDiskAlert.h"
#include "DeviceIdentification.h"
#include "UDiskIdentity.h"

namespace zr {

bool ReportUsbDevice(const std::wstring& instanceId) {
  UDiskIdentity device{instanceId, {}, {}, {}};
  ParseInstanceId(device.InstanceId, device.VID, device.PID, device.SerialNumber);
  // A serial number alone names no device worth an alert.
  if (device.VID.empty() && device.PID.empty()) return false;
  ReportUDiskAlert(device.VID, device.PID, device.SerialNumber, kActionUnplug);
  return true;
}

}  // namespace zr
