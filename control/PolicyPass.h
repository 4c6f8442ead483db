// One pass of the control loop's policy work: read the removable-media policy
// from the agent's INI files, publish the block flag and the phone flag in the
// shared whitelist file, and wake the enforcing components.
#pragma once

namespace zr {

// The policy as last read. Fields are updated one by one as the pass reads
// them and are never reset, so a pass that stops part-way leaves the fields it
// has not reached as an earlier pass left them.
struct RemovableMediaPolicy {
  bool Enable = false;
  int DevCtrl = 1;
  bool OperationAudit = false;
  bool UsbPhoneCtrl = false;
};

// The module's one policy record; only the control thread touches it.
RemovableMediaPolicy& ModulePolicy();

// Runs every step on the module's policy record. Never throws.
void RunPolicyPass();
void RunPolicyPass(RemovableMediaPolicy& policy);

// The only device-control value the module acts on: block USB storage (with
// Enable) and audit the drives present.
inline constexpr int kDevCtrlAuditDrives = 4;

}  // namespace zr
