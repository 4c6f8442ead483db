// The device list that the host simulator hands the simulated-device module
// for the next drive scan: one drive per line, "letter|drive type|parent
// instance ID". Shared by both sides so that they read the same format.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zr::tools {

// The simulated module's extra export; the shipped module has no such entry.
inline constexpr const char* kSimulatedDeviceListExport = "SimulatedDeviceList";
using SimulatedDeviceListEntry = int (*)(const wchar_t* list);

struct SimulatedDrive {
  wchar_t letter = 0;
  UINT driveType = DRIVE_REMOVABLE;
  std::wstring parentInstanceId;
};

inline std::wstring ComposeDeviceList(const std::vector<SimulatedDrive>& drives) {
  std::wstring text;
  for (const SimulatedDrive& drive : drives) {
    text += std::wstring(1, drive.letter) + L"|" + std::to_wstring(drive.driveType) + L"|" + drive.parentInstanceId +
            L"\n";
  }
  return text;
}

// False for a line that is not "letter|type|ID" with a letter A to Z.
inline bool ParseDeviceList(const std::wstring& text, std::vector<SimulatedDrive>& drives) {
  drives.clear();
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(L'\n', from);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(from, end - from);
    from = end + 1;
    if (line.empty()) continue;
    const std::size_t bar1 = line.find(L'|');
    const std::size_t bar2 = bar1 == std::wstring::npos ? bar1 : line.find(L'|', bar1 + 1);
    if (bar1 != 1 || bar2 == std::wstring::npos || line[0] < L'A' || line[0] > L'Z') return false;
    SimulatedDrive drive;
    drive.letter = line[0];
    drive.driveType = static_cast<UINT>(std::wcstoul(line.substr(2, bar2 - 2).c_str(), nullptr, 10));
    drive.parentInstanceId = line.substr(bar2 + 1);
    drives.push_back(std::move(drive));
  }
  return true;
}

}  // namespace zr::tools
