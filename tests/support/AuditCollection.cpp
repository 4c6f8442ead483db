#include "AuditCollection.h"

#include <tlhelp32.h>

#include <algorithm>

#include "AgentTree.h"
#include "AuditWriter.h"
#include "TextFile.h"
#include "WideText.h"
#include "XmlDoc.h"

namespace zr::test {

namespace {

std::wstring DecodeEntities(const std::wstring& text) {
  static const std::pair<const wchar_t*, wchar_t> kEntities[] = {
      {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}, {L"&apos;", L'\''}, {L"&quot;", L'"'}};
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& entity : kEntities) {
      const std::size_t n = std::wcslen(entity.first);
      if (text.compare(i, n, entity.first) == 0) {
        out += entity.second;
        i += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The text between an element's start and end tags.
std::wstring Content(const xml::XmlDoc& doc, std::int32_t element) {
  const xml::ElementEntry& e = doc.elements[element];
  const std::int32_t from = e.start + e.startTagLength();
  const std::int32_t to = e.start + e.length - e.endTagLength();
  if (to <= from) return L"";
  return ToWide(doc.text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

}  // namespace

std::wstring CollectedRecord::field(const std::wstring& wanted) const {
  for (const auto& f : fields) {
    if (f.first == wanted) return f.second;
  }
  return L"<no such field>";
}

int CountProcessThreads() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

bool WaitForThreadCount(int baseline, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (CountProcessThreads() > baseline) {
    if (::GetTickCount64() > end) return false;
    ::Sleep(10);
  }
  return true;
}

int CountThreadsStartedAt(const void* routine) {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryThread>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE || query == nullptr) return -1;
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != self) continue;
    HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    // A thread that has only just been created may not report its start
    // address yet: it counts until it does, so that a wait cannot end before
    // the writer it is waiting for has begun.
    void* start = nullptr;
    const bool known = query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof(start), nullptr) == 0;
    if ((!known || start == nullptr || start == routine) && ::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
      ++count;
    }
    ::CloseHandle(thread);
  }
  ::CloseHandle(snapshot);
  return count;
}

bool WaitForAuditWriters(DWORD timeoutMs) {
  const void* writer = reinterpret_cast<const void*>(&zr::AuditWriterThread);
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (CountThreadsStartedAt(writer) != 0) {
    if (::GetTickCount64() > end) return false;
    ::Sleep(10);
  }
  return true;
}

std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data = {};
  HANDLE find = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

CollectedFile ReadAuditFile(const std::wstring& path) {
  CollectedFile file;
  file.bytes = ReadFileBytes(path);
  xml::XmlDoc doc;
  file.loaded = xml::LoadTextFile(ToXml(path), doc);
  if (!file.loaded) return file;
  // Well-formed as the index judges the text itself, read records aside.
  file.wellFormed = doc.AssignText(xml::XmlString(doc.text));
  const std::int32_t root = doc.elements[0].firstChild;
  if (root == 0) return file;
  file.rootName = ToWide(doc.ElementName(root));
  for (std::int32_t r = doc.elements[root].firstChild; r != 0; r = doc.elements[r].next) {
    CollectedRecord record;
    record.name = ToWide(doc.ElementName(r));
    for (std::int32_t f = doc.elements[r].firstChild; f != 0; f = doc.elements[f].next) {
      record.fields.emplace_back(ToWide(doc.ElementName(f)), DecodeEntities(Content(doc, f)));
    }
    file.records.push_back(std::move(record));
  }
  return file;
}

}  // namespace zr::test
