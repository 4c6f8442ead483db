/*
 * Reads CPU times from Windows for a thread handle and from the Linux host's /proc, through drive
 * Z:, for host processes and threads. Host IDs are not Windows IDs: HostPidOfThisProgram finds the
 * process, HostThreadsOf lists its threads, and HostThreadRunNs takes one of each. A host file
 * that cannot be read ends in false, 0 or an empty set, so callers can go on without the figure.
 */
#include "CpuTimes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "environment/UniqueResource.h"

namespace zr::bench {

namespace {

unsigned long long Units(const FILETIME& time) {
  ULARGE_INTEGER value = {};
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return value.QuadPart;
}

// Linux reports process times in clock ticks of 1/100 s on every architecture.
constexpr unsigned long long kUnitsPerTick = 100000;

}  // namespace

CpuTime ThreadCpu(HANDLE thread) {
  FILETIME created = {}, ended = {}, kernel = {}, user = {};
  CpuTime times;
  // On failure both times stay zero, which a caller cannot tell from a thread that has not run
  // yet.
  if (::GetThreadTimes(thread, &created, &ended, &kernel, &user)) {
    times.user = Units(user);
    times.kernel = Units(kernel);
  }
  return times;
}

bool HostProcessCpu(unsigned long pid, CpuTime& times) {
  if (pid == 0) return false;
  wchar_t path[64] = {};
  _snwprintf(path, 63, L"Z:\\proc\\%lu\\stat", pid);
  const zr::UniqueFileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  char text[1024] = {};
  DWORD read = 0;
  // One byte is held back so that the zeroed buffer stays terminated for the string searches
  // below.
  if (!::ReadFile(file.get(), text, sizeof(text) - 1, &read, nullptr) || read == 0) return false;
  // The command name in parentheses may hold blanks: count fields after it.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return false;
  // Fields 3 onwards follow; utime and stime are fields 14 and 15.
  unsigned long long utime = 0, stime = 0;
  // The process ID and the name are fields 1 and 2, already passed, so the first token after the
  // parenthesis becomes field 3.
  int field = 2;
  for (const char* p = at + 1; *p != '\0' && field < 15;) {
    while (*p == ' ') ++p;
    ++field;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(p, &end, 10);
    if (field == 14) utime = value;
    if (field == 15) stime = value;
    // The state in field 3 is a letter, where strtoull does not move; stepping on by hand keeps
    // the loop from standing still.
    p = end != p ? end : p + 1;
    while (*p != ' ' && *p != '\0') ++p;
  }
  // A text cut short before stime gives false and leaves the caller's times untouched.
  if (field < 15) return false;
  // For example, 250 ticks become 25,000,000 units of 100 ns, which is 2.5 s.
  times.user = utime * kUnitsPerTick;
  times.kernel = stime * kUnitsPerTick;
  return true;
}

namespace {

// A small host file read whole; empty when it cannot be read.
std::string ReadHostFile(const wchar_t* path) {
  // Read in blocks until nothing more comes, because files under /proc do not tell their length
  // beforehand.
  const zr::UniqueFileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
  std::string text;
  if (!file) return text;
  char block[4096];
  DWORD read = 0;
  while (::ReadFile(file.get(), block, sizeof(block), &read, nullptr) && read > 0) text.append(block, read);
  return text;
}

std::set<unsigned long> NumberedEntries(const wchar_t* pattern) {
  std::set<unsigned long> numbers;
  WIN32_FIND_DATAW data = {};
  const zr::UniqueFindHandle find(::FindFirstFileW(pattern, &data));
  if (!find) return numbers;
  do {
    wchar_t* end = nullptr;
    const unsigned long n = std::wcstoul(data.cFileName, &end, 10);
    // Only names that are a number to their last character count: "123" is kept, while "self", "."
    // and ".." are dropped.
    if (end != data.cFileName && *end == L'\0') numbers.insert(n);
  } while (::FindNextFileW(find.get(), &data));
  return numbers;
}

// This program's file name, as a host command line starts with it.
std::string ProgramName() {
  char self[MAX_PATH] = {};
  if (::GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return {};
  const char* name = std::strrchr(self, '\\');
  return name != nullptr ? name + 1 : self;
}

}  // namespace

bool HostThreadRunNs(unsigned long pid, unsigned long tid, unsigned long long& ns) {
  wchar_t path[96] = {};
  _snwprintf(path, 95, L"Z:\\proc\\%lu\\task\\%lu\\schedstat", pid, tid);
  const std::string text = ReadHostFile(path);
  char* end = nullptr;
  // With no file the text is empty, so ns becomes 0 and the result is false.
  ns = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && end != text.c_str();
}

std::set<unsigned long> HostThreadsOf(unsigned long pid) {
  wchar_t pattern[64] = {};
  _snwprintf(pattern, 63, L"Z:\\proc\\%lu\\task\\*", pid);
  return NumberedEntries(pattern);
}

unsigned long HostPidOfThisProgram(const std::string& label) {
  // The same program with the same label may run in another prefix: the
  // prefix tells them apart.
  char prefix[MAX_PATH] = {};
  if (::GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH) == 0) return 0;
  const std::string program = ProgramName();
  // Arguments in cmdline are each ended by a zero byte; with those included, the label "row" does
  // not match a process started with "row2".
  const std::string marker = std::string("--label") + '\0' + label + '\0';
  const std::string ownPrefix = std::string("WINEPREFIX=") + prefix + '\0';
  unsigned long found = 0;
  for (unsigned long pid : NumberedEntries(L"Z:\\proc\\*")) {
    wchar_t path[64] = {};
    _snwprintf(path, 63, L"Z:\\proc\\%lu\\cmdline", pid);
    const std::string command = ReadHostFile(path);
    const std::size_t first = command.find('\0');
    if (first == std::string::npos || command.find(marker) == std::string::npos) continue;
    const std::string start = command.substr(0, first);
    // The first argument may be a host path or a Windows path, so either slash ends the folder
    // part.
    const std::size_t slash = start.find_last_of("/\\");
    if ((slash == std::string::npos ? start : start.substr(slash + 1)) != program) continue;
    _snwprintf(path, 63, L"Z:\\proc\\%lu\\environ", pid);
    if (ReadHostFile(path).find(ownPrefix) == std::string::npos) continue;
    // A second match makes the answer ambiguous, and 0 is better than measuring the wrong process.
    if (found != 0) return 0;
    found = pid;
  }
  return found;
}

}  // namespace zr::bench
