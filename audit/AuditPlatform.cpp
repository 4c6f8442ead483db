// Production binding of the audit writer's entries: the real calls.
#include "audit/AuditPlatform.h"

#include <cstdlib>
#include <ctime>

#include "environment/FolderRelativeFile.h"

namespace zr {

namespace {

// The C runtime's time_t is 32 bits wide in a 32-bit MinGW build, and ends
// on 2038-01-19 03:14:07 UTC: the clock and its conversion use the 64-bit forms.
long long CalendarTime() { return static_cast<long long>(_time64(nullptr)); }

bool ToLocalTime(long long seconds, std::tm& local) {
  const __time64_t t = static_cast<__time64_t>(seconds);
  return _localtime64_s(&local, &t) == 0;
}

// The C runtime keeps the generator per thread, and writers that fall back in
// the same second would seed it alike and try the same names in the same
// order. Each seeding therefore also takes the thread and a count of the
// process's seedings, so that no two writers draw the same sequence.
void SeedRandom(unsigned seed) {
  static volatile LONG seedings = 0;
  const auto count = static_cast<unsigned>(::InterlockedIncrement(&seedings));
  std::srand(seed ^ (::GetCurrentThreadId() * 0x9E3779B1u) ^ (count * 0x85EBCA77u));
}
int DrawRandom() { return std::rand() & 0x7FFF; }

const AuditPlatform kReal = {
    &CalendarTime,
    &ToLocalTime,
    &::GetLocalTime,
    &CreateTempFileIn,
    &SeedRandom,
    &DrawRandom,

    &::GetFinalPathNameByHandleW,

    &::FlushFileBuffers,
    &RenameRelative,
};

AuditPlatform g_current = kReal;

}  // namespace

AuditPlatform& AuditCalls() { return g_current; }

const AuditPlatform& RealAuditCalls() { return kReal; }

}  // namespace zr
