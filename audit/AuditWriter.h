// The audit file writer: one job's records become one XML file in the audit
// folder, which the agent's collector picks up once its name ends in "xml"
// and AuditLogSignal has been set.
#pragma once

#include <windows.h>

#include <string>

#include "audit/AuditRecord.h"

namespace zr {

// How many names a finished file may try before the writer gives up on it.
inline constexpr int kAuditNameAttempts = 16;

// Writes the records as one audit file in `folder` under a temporary name,
// flushes it to disk, then moves it to its final name. `base` is the leading
// part of `folder` that the session user cannot replace; the folders below it
// are verified, and a folder reached through a link there gets no file. Every
// file operation names the file relative to the folder's handle. Failures are
// reported on the "Debug" category; a file that could not be written
// completely is removed, a complete one that could not be moved stays.
void WriteAuditXMLFile(const AuditRecordList& records, const std::wstring& recordName, const std::wstring& folder,
                       const std::wstring& base);

// The first of the three lines of a failed move: the one that _wrename's
// errno would choose for the Win32 error `error`.
const wchar_t* MoveFailureLine(DWORD error);

// The writer thread: owns `job` (an AuditWriteJob*), writes it, releases it,
// then sets AuditLogSignal. Returns 0.
DWORD WINAPI AuditWriterThread(LPVOID job);

}  // namespace zr
