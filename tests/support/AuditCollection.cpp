#include "AuditCollection.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <vector>

#include "AgentTree.h"
#include "audit/AuditWriter.h"
#include "audit/AuditWriterPool.h"
#include "environment/UniqueResource.h"
#include "tools/AuditFileReader.h"

namespace zr::test {

namespace {

const void* StartAddress(HANDLE thread) {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryThread>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  void* start = nullptr;
  if (query == nullptr || query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof(start), nullptr) != 0) {
    return nullptr;
  }
  return start;
}

// Whether `thread` still runs, or may yet run, `routine` (or, with
// `alsoRoutine`, that one). A thread that has only just been created shows no
// start address under Wine until it runs, so it counts as one that may.
bool MayRunRoutine(HANDLE thread, const void* routine, const void* alsoRoutine = nullptr) {
  const void* start = StartAddress(thread);
  const bool candidate = start == nullptr || start == routine || (alsoRoutine != nullptr && start == alsoRoutine);
  return candidate && ::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring EncodeContent(const std::wstring& value) {
  std::wstring out;
  for (wchar_t c : value) {
    if (c == L'<') {
      out += L"&lt;";
    } else if (c == L'>') {
      out += L"&gt;";
    } else if (c == L'&') {
      out += L"&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

// The folder of the running test program.
std::wstring ProgramFolder(std::wstring* stem = nullptr) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = self;
  const std::size_t slash = path.find_last_of(L'\\');
  if (stem != nullptr) {
    *stem = path.substr(slash + 1);
    const std::size_t dot = stem->find_last_of(L'.');
    if (dot != std::wstring::npos) stem->erase(dot);
  }
  return path.substr(0, slash);
}

// FNV-1a: equal files share one copy, so a long run keeps only what differs.
std::wstring ContentName(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  wchar_t name[32] = {};
  std::swprintf(name, 32, L"%016llx.xml", static_cast<unsigned long long>(hash));
  return name;
}

// Where this program keeps its copies: audit-samples\<program>, beside bin.
std::wstring AlertSampleFolder() {
  std::wstring stem;
  const std::wstring folder = ProgramFolder(&stem);
  return folder + L"\\..\\audit-samples\\" + stem;
}

void KeepAlertSample(const std::string& bytes) {
  static std::mutex guard;
  static bool emptied = false;
  const std::lock_guard<std::mutex> lock(guard);
  const std::wstring folder = AlertSampleFolder();
  if (!emptied) {
    ::CreateDirectoryW((ProgramFolder() + L"\\..\\audit-samples").c_str(), nullptr);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    for (const std::wstring& name : ListFiles(folder, L"*.xml")) ::DeleteFileW((folder + L"\\" + name).c_str());
    emptied = true;
  }
  const std::wstring path = folder + L"\\" + ContentName(bytes);
  if (!Exists(path)) WriteFileBytes(path, bytes);
}

}  // namespace

std::string LaidOutAuditFile(const std::vector<CollectedRecord>& records) {
  std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  if (records.empty()) return Utf8(text + L"<Records></Records>\r\n");
  text += L"<Records>\r\n";
  for (const CollectedRecord& record : records) {
    std::vector<std::pair<std::wstring, std::wstring>> fields = record.fields;
    std::sort(fields.begin(), fields.end());
    if (fields.empty()) {
      text += L"<" + record.name + L"></" + record.name + L">\r\n";
      continue;
    }
    text += L"<" + record.name + L">\r\n";
    for (const auto& f : fields) text += L"<" + f.first + L">" + EncodeContent(f.second) + L"</" + f.first + L">\r\n";
    text += L"</" + record.name + L">\r\n";
  }
  return Utf8(text + L"</Records>\r\n");
}

std::string LaidOutAlertFile(const std::wstring& time, const std::wstring& user, const std::wstring& vid,
                             const std::wstring& pid, const std::wstring& serial, const std::wstring& actions) {
  CollectedRecord record;
  record.name = L"UDiskOperationAlertRecord";
  record.fields = {{L"Time", time}, {L"User", user}, {L"VID", vid},
                   {L"PID", pid},   {L"SerialNumber", serial}, {L"Actions", actions}};
  return LaidOutAuditFile({record});
}

CollectedFile ReadAlertFile(const std::wstring& path) {
  CollectedFile file = ReadAuditFile(path);
  KeepAlertSample(file.bytes);
  return file;
}

std::wstring CollectedRecord::field(const std::wstring& wanted) const {
  for (const auto& f : fields) {
    if (f.first == wanted) return f.second;
  }
  return L"<no such field>";
}

int CountProcessThreads() {
  const std::size_t count = ProcessThreadIds().size();
  // A process always has a thread: none listed means no snapshot.
  return count == 0 ? -1 : static_cast<int>(count);
}

bool WaitForThreadCount(int baseline, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (CountProcessThreads() > baseline) {
    if (::GetTickCount64() > end) return false;
    ::Sleep(10);
  }
  return true;
}

ThreadIds ProcessThreadIds() {
  ThreadIds ids;
  const zr::UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return ids;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  }
  return ids;
}

// Waits until every thread started since `before` that is, or may still
// become, an audit writer has ended. Each new thread is held open from the
// first look, so none can slip between two snapshots; one that has not run
// yet shows no start address under Wine and is waited for like a writer,
// while a thread that runs other code (one the platform starts lazily) is
// let go.
bool WaitForWritersSince(const ThreadIds& before) {
  // The module's pooled writers, and writer threads a test started itself.
  const void* writer = reinterpret_cast<const void*>(&zr::AuditWriterPoolThread);
  const void* ownWriter = reinterpret_cast<const void*>(&zr::AuditWriterThread);
  std::vector<zr::UniqueHandle> pending;
  for (DWORD id : ProcessThreadIds()) {
    if (before.count(id) != 0) continue;
    zr::UniqueHandle thread(::OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id));
    if (thread) pending.push_back(std::move(thread));
  }
  const ULONGLONG end = ::GetTickCount64() + 20000;
  while (!pending.empty()) {
    if (::GetTickCount64() > end) return false;
    for (std::size_t i = pending.size(); i-- > 0;) {
      if (!MayRunRoutine(pending[i].get(), writer, ownWriter)) pending.erase(pending.begin() + static_cast<long>(i));
    }
    if (!pending.empty()) ::Sleep(2);
  }
  return true;
}

int CountThreadsStartedAt(const void* routine) {
  int count = 0;
  for (DWORD id : ProcessThreadIds()) {
    const UniqueHandle thread(::OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id));
    if (thread && MayRunRoutine(thread.get(), routine)) ++count;
  }
  return count;
}

bool WaitForAuditWriters() { return WaitForWritersSince({}); }

std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& pattern) {
  return zr::tools::FilesLike(folder, pattern.c_str());
}

CollectedFile ReadAuditFile(const std::wstring& path) {
  CollectedFile file;
  file.bytes = ReadFileBytes(path);
  const zr::tools::AuditFileReading reading = zr::tools::ReadAuditFileRecords(path);
  file.loaded = reading.loaded;
  file.wellFormed = reading.wellFormed;
  file.rootName = reading.rootName;
  for (const zr::tools::AuditFileRecord& read : reading.records) {
    CollectedRecord record;
    record.name = read.name;
    record.fields = read.fields;
    file.records.push_back(std::move(record));
  }
  if (!file.loaded) return file;
  // The bytes against the layout of what was read, written out here without
  // the module's library.
  file.laidOut = file.bytes == LaidOutAuditFile(file.records);
  return file;
}

}  // namespace zr::test
