// The drive watcher's switch (see ArrivalAuditSwitch.h).
#include "ArrivalAuditSwitch.h"

#include "detection/DriveWatcher.h"
#include "environment/AgentPath.h"
#include "environment/BoundedText.h"
#include "environment/IniFile.h"
#include "log/IniValue.h"

namespace zr {

bool ArrivalAuditSwitchOn() noexcept {
  // Without the agent's folders there is no switch to read: on, as when the
  // key is missing.
  wchar_t localIni[kPathChars] = {};
  if (ResolveAgentPath(localIni, kLocalSettingsFolder) != kPathResolved || !AppendText(localIni, L"\\Local.ini")) {
    return true;
  }
  wchar_t value[kPathChars] = {};
  if (ReadIni(L"Setting", L"ArrivalAudit", L"", localIni, value) == 0) return true;
  return ParseIniFlag(value);
}

void PublishArrivalAudit(const RemovableMediaPolicy& policy) noexcept {
  if (!ArrivalAuditSwitchOn()) {
    SetArrivalAudit(ArrivalAudit::kOff);
    return;
  }
  SetArrivalAudit(policy.DevCtrl == kDevCtrlAuditDrives ? ArrivalAudit::kAudit : ArrivalAudit::kLineOnly);
}

}  // namespace zr
