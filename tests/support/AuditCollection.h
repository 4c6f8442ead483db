// What the agent's collector sees of the module's audit files: which files
// are in the folder, and what a file says when read back with the module's
// own XML library. Also the waits a test needs for detached writer threads.
#pragma once

#include <windows.h>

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
// Waits until no audit writer thread runs any more; false on time-out.
bool WaitForAuditWriters(DWORD timeoutMs = 20000);

// Names (not paths) of the files in `folder` that match `pattern`, sorted.
std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& pattern);

struct CollectedRecord {
  std::wstring name;
  // Field name and content in file order, the five predefined entities decoded.
  std::vector<std::pair<std::wstring, std::wstring>> fields;
  std::wstring field(const std::wstring& name) const;
};

struct CollectedFile {
  bool loaded = false;      // the library could read the file
  bool wellFormed = false;  // the index's verdict
  std::string bytes;        // the file exactly as on disk
  std::wstring rootName;
  std::vector<CollectedRecord> records;
};

CollectedFile ReadAuditFile(const std::wstring& path);

}  // namespace zr::test
