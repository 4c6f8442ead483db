#include "CpuTimes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  if (!::ReadFile(file.get(), text, sizeof(text) - 1, &read, nullptr) || read == 0) return false;
  // The command name in parentheses may hold blanks: count fields after it.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return false;
  // Fields 3 onwards follow; utime and stime are fields 14 and 15.
  unsigned long long utime = 0, stime = 0;
  int field = 2;
  for (const char* p = at + 1; *p != '\0' && field < 15;) {
    while (*p == ' ') ++p;
    ++field;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(p, &end, 10);
    if (field == 14) utime = value;
    if (field == 15) stime = value;
    p = end != p ? end : p + 1;
    while (*p != ' ' && *p != '\0') ++p;
  }
  if (field < 15) return false;
  times.user = utime * kUnitsPerTick;
  times.kernel = stime * kUnitsPerTick;
  return true;
}

}  // namespace zr::bench
