// What the agent's collector sees of the module's audit files: which files
// are in the folder, and what a file says when read back with the module's
// own XML library. Also the waits a test needs for detached writer threads.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zr::test {

// Threads of this process right now (tool-help thread snapshot).
int CountProcessThreads();
// Waits until the process is back to `baseline` threads or fewer; false on
// time-out. Writer threads are detached, so this is how a test knows they ended.
bool WaitForThreadCount(int baseline, DWORD timeoutMs = 20000);

// Threads of this process that were started at `routine` (or do not tell
// their start yet) and still run. Counting by start address ignores the
// threads Wine itself starts lazily.
int CountThreadsStartedAt(const void* routine);
using ThreadIds = std::set<DWORD>;
// The ids of this process's threads right now.
ThreadIds ProcessThreadIds();
// Waits until every thread started since `before` that is, or may still
// become, an audit writer has ended (20 s at most); false on time-out.
bool WaitForWritersSince(const ThreadIds& before);
// The same for every thread of the process.
bool WaitForAuditWriters();

// Names (not paths) of the files in `folder` that match `pattern`, sorted.
std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& pattern);

struct CollectedRecord {
  std::wstring name;
  // Field name and content in file order, entities and character references decoded.
  std::vector<std::pair<std::wstring, std::wstring>> fields;
  std::wstring field(const std::wstring& name) const;
};

struct CollectedFile {
  bool loaded = false;      // the library could read the file
  bool wellFormed = false;  // the index's verdict
  // The bytes are exactly the audit file layout of the records read, as
  // LaidOutAuditFile writes it out without the module's library: so a parser
  // and a writer that are wrong together cannot pass.
  bool laidOut = false;
  std::string bytes;        // the file exactly as on disk
  std::wstring rootName;
  std::vector<CollectedRecord> records;
};

CollectedFile ReadAuditFile(const std::wstring& path);

// The audit file's bytes for these records, line by line as the collector
// expects them: the declaration, "<Records>", per record its start tag, one
// "<name>value</name>" line per field in code-unit order of the names (the
// value's "<", "&" and ">" as entities), its end tag, then "</Records>"; CR LF
// after every line, UTF-8 without mark. A record without fields is one line,
// and no records give "<Records></Records>".
std::string LaidOutAuditFile(const std::vector<CollectedRecord>& records);

// The same for one alert record of the record builder, from its six values:
// the eleven lines.
std::string LaidOutAlertFile(const std::wstring& time, const std::wstring& user, const std::wstring& vid,
                             const std::wstring& pid, const std::wstring& serial, const std::wstring& actions);

// ReadAuditFile for a file the module wrote as an alert, which also keeps a
// copy of it (one per distinct content) in the build tree's
// "audit-samples\<test program>" folder, emptied when the program keeps its
// first one. The native tests validate every kept file against the audit
// file's schema after the Windows tests have run.
CollectedFile ReadAlertFile(const std::wstring& path);

}  // namespace zr::test
