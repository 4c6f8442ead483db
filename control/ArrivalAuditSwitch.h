// The drive watcher's switch and what the control thread tells the watcher
// after each pass: `[Setting] ArrivalAudit` of the local settings' Local.ini
// (missing, empty or a number other than 0: on; 0, or a text without digits
// as every INI number of the agent reads: off), and the pass's DevCtrl.
#pragma once

#include "PolicyPass.h"

namespace zr {

// Reads the switch anew. Allocates nothing and never throws.
bool ArrivalAuditSwitchOn() noexcept;

// The watcher's mode until the next pass: off with the switch off; with it
// on, the drives are audited only while the policy read last has DevCtrl 4,
// as the scan would be run. Allocates nothing and never throws.
void PublishArrivalAudit(const RemovableMediaPolicy& policy) noexcept;

}  // namespace zr
