// What a scenario's pass should lead to, worked out the way the drive scan
// counts devices (see Scenario.h).
#include "Scenario.h"

#include <cwchar>
#include <set>

namespace zr::tools {

int ExpectedAlerts(const Scenario& scenario, const ScenarioPass& pass) {
  if (!pass.policyFile || pass.devCtrl.empty() || std::wcstol(pass.devCtrl.c_str(), nullptr, 10) != 4) return 0;
  std::set<std::wstring> ids;
  for (const std::wstring& name : pass.devices) {
    const auto found = scenario.devices.find(name);
    if (found == scenario.devices.end() || found->second.kind != DriveKind::kRemovable) continue;
    std::wstring id = found->second.instanceId;
    for (wchar_t& c : id) {
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    }
    // Traced only when the parent is a USB device; reported only with a vendor ID.
    if (id.find(L"USB") != std::wstring::npos && id.find(L"VID_") != std::wstring::npos) ids.insert(id);
  }
  return static_cast<int>(ids.size());
}

}  // namespace zr::tools
