// The removable-media alert: one USB storage device found by the drive scan
// becomes one audit record, written as an audit file by a thread of its own.
#pragma once

#include <string>

namespace zr {

// The action text every alert of a drive scan carries.
inline constexpr const wchar_t* kActionUnplug = L"拔出";

// Refreshes the reporter identity, builds the record (Time, User, VID, PID,
// SerialNumber, Actions), logs the "Alert" line and hands the record to the
// bounded writers (audit/AuditWriterPool.h); returns without waiting for the
// file. Does nothing when the reporter identity cannot be refreshed. Never
// throws: a record that cannot be handed to a writer (no memory, no thread,
// a full queue) is reported by a "Debug" line.
void ReportUDiskAlert(std::wstring VID, std::wstring PID, std::wstring SerialNumber, std::wstring Actions);

}  // namespace zr
