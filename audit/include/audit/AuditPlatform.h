// The audit writer's entries into the OS that a test cannot choose for real
// under Wine (the clock, a temporary-name call that fails, the random draw, a
// folder whose final path cannot be read, a flush or a move that fails). Production binds them to the real calls
// (audit/AuditPlatform.cpp); a test may swap an entry and must put it back.
#pragma once

#include <windows.h>

#include <ctime>

namespace zr {

struct AuditPlatform {
  // --- Clock, temporary names and the random draw ---
  // Calendar time in whole seconds, 64 bits wide (_time64), so that it runs
  // on past 2038 in a 32-bit process.
  long long (*calendarTime)();
  // Calendar time converted with the machine's zone and daylight rules
  // (_localtime64_s); false when the conversion fails.
  bool (*toLocalTime)(long long seconds, std::tm& local);
  // Local time with milliseconds (GetLocalTime).
  void(WINAPI* getLocalTime)(LPSYSTEMTIME now);
  // GetTempFileNameW for a folder held by its handle (CreateTempFileIn):
  // creates the empty file it names in that folder exclusively, with `access`
  // and `share`, and hands over the handle of that create in `file`; `name`
  // (16 units) receives the file name alone. The number, or 0 with the last
  // error set and `file` null.
  UINT (*createTempFile)(HANDLE folder, LPCWSTR prefix, ACCESS_MASK access, ULONG share, LPWSTR name, HANDLE& file);
  // The seedable generator behind the fallback file name; draws 0 to 32767.
  void (*seedRandom)(unsigned seed);
  int (*drawRandom)();

  // --- The audit folder's check ---
  // GetFinalPathNameByHandleW. Wine names every folder it holds; a volume or
  // a redirector that cannot say where a folder is reaches a test only here.
  DWORD(WINAPI* getFinalPathName)(HANDLE file, LPWSTR path, DWORD size, DWORD flags);

  // --- The audit file's last two steps ---
  // Puts the written file's data on disk before it takes its final name
  // (FlushFileBuffers).
  BOOL(WINAPI* flushFile)(HANDLE file);
  // Renames an open file within the folder held by `folder`, replacing
  // nothing (RenameRelative). 0 or a Win32 error.
  DWORD (*renameFile)(HANDLE file, HANDLE folder, LPCWSTR name);
};

AuditPlatform& AuditCalls();

// The production binding, for tests that restore it.
const AuditPlatform& RealAuditCalls();

}  // namespace zr
