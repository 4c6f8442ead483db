// The audit file writer: one job's records become one XML file in the audit
// folder, which the agent's collector picks up once its name ends in "xml"
// and AuditLogSignal has been set.
#pragma once

#include <windows.h>

#include <string>

#include "AuditRecord.h"

namespace zr {

// How many names a finished file may try before the writer gives up on it.
inline constexpr int kAuditNameAttempts = 16;

// Writes the records as one audit file in `folder` under a temporary name,
// then moves it to its final name. Failures are reported on the "Debug"
// category; a file that could not be written completely is removed, never
// handed to the collector.
void WriteAuditXMLFile(const AuditRecordList& records, const std::wstring& recordName, const std::wstring& folder);

// The writer thread: owns `job` (an AuditWriteJob*), writes it, releases it,
// then sets AuditLogSignal. Returns 0.
DWORD WINAPI AuditWriterThread(LPVOID job);

}  // namespace zr
