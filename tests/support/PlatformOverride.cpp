/*
 * Swaps entries of the module's call tables for fakes that answer from values a test has set.
 * Setters that take values store them in this file's globals before installing the fake, so the
 * fake finds them at its first call. The globals belong to the process, not to a PlatformOverride
 * object, so two objects would share them. Pauses, random draws and seeds are guarded by one mutex
 * because several threads reach them; the real tables stay available for passing calls through.
 */
#include "PlatformOverride.h"

#include <atomic>
#include <cwchar>
#include <mutex>

namespace zr::test {

namespace {

std::wstring g_userName;
std::vector<ProcessEntry> g_processes;
bool g_snapshotAvailable = true;
// Guards the pauses and their hook, and also the draws and seeds below.
std::mutex g_pauseMutex;
std::vector<unsigned long> g_pauses;
std::function<void(unsigned long)> g_duringPause;
long long g_calendar = 0;
SYSTEMTIME g_localTime = {};
std::vector<int> g_draws;
std::size_t g_nextDraw = 0;
std::vector<unsigned> g_seeds;

int g_userNameCalls = 0;

BOOL WINAPI FakeUserName(LPWSTR buffer, LPDWORD size) {
  // Counted before the checks, so failed calls are included.
  ++g_userNameCalls;
  // The terminator needs room too: "alice" takes 6 characters, and a buffer of 5 fails. An empty
  // g_userName is how a test makes the call fail.
  if (g_userName.empty() || g_userName.size() + 1 > *size) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(buffer, g_userName.c_str(), g_userName.size() + 1);
  *size = static_cast<DWORD>(g_userName.size() + 1);
  return TRUE;
}

bool FakeSnapshot(std::vector<ProcessEntry>& processes) {
  // The list is handed over even when the call then reports failure.
  processes = g_processes;
  return g_snapshotAvailable;
}

void WINAPI RecordPause(DWORD milliseconds) {
  std::function<void(unsigned long)> during;
  {
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    g_pauses.push_back(milliseconds);
    // Copied under the lock but called after it is released: a hook that calls pauses() or seeds()
    // would otherwise lock the same non-recursive mutex twice and hang.
    during = g_duringPause;
  }
  if (during) during(milliseconds);
}

long long FakeCalendar() { return g_calendar; }

bool FakeToLocal(long long, std::tm& local) {
  local = {};
  // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. Weekday,
  // day of the year and the daylight flag stay 0.
  local.tm_year = g_localTime.wYear - 1900;
  local.tm_mon = g_localTime.wMonth - 1;
  local.tm_mday = g_localTime.wDay;
  local.tm_hour = g_localTime.wHour;
  local.tm_min = g_localTime.wMinute;
  local.tm_sec = g_localTime.wSecond;
  return true;
}

void WINAPI FakeLocalTime(LPSYSTEMTIME now) { *now = g_localTime; }

// Fails as a whole: return value 0, an empty name and no file handle, so nothing is left for the
// caller to close.
UINT FailingTempFileName(HANDLE, LPCWSTR, ACCESS_MASK, ULONG, LPWSTR name, HANDLE& file) {
  name[0] = L'\0';
  file = nullptr;
  ::SetLastError(ERROR_DIRECTORY);
  return 0;
}

// Writer threads draw at once: the script is shared under a lock.
void FakeSeed(unsigned seed) {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  g_seeds.push_back(seed);
}

int FakeDraw() {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  // Past the end of the script each draw is 0: with {7, 3} the calls give 7, 3, 0, 0.
  return g_nextDraw < g_draws.size() ? g_draws[g_nextDraw++] : 0;
}

BOOL WINAPI FailingRevert() {
  ::SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// Read by the control thread while a test changes it.
std::atomic<unsigned long> g_threadTokenError{0};

BOOL WINAPI FailingThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token) {
  const unsigned long error = g_threadTokenError.load();
  // An error of 0 passes the call to the real function, so a test can end the failure while the
  // fake stays installed.
  if (error == 0) return RealIdentityCalls().openThreadToken(thread, access, openAsSelf, token);
  *token = nullptr;
  ::SetLastError(error);
  return FALSE;
}

unsigned long g_consoleSession = 0;
std::map<unsigned long, unsigned long> g_sessions;
std::map<unsigned long, std::wstring> g_images;

DWORD WINAPI FakeConsoleSession() { return g_consoleSession; }

BOOL WINAPI FakeProcessSession(DWORD processId, DWORD* session) {
  const auto found = g_sessions.find(processId);
  // A process the test did not list fails like an id that does not exist.
  if (found == g_sessions.end()) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *session = found->second;
  return TRUE;
}

bool FakeProcessImage(DWORD processId, std::wstring& path) {
  const auto found = g_images.find(processId);
  if (found == g_images.end()) return false;
  path = found->second;
  return true;
}

}  // namespace

void PlatformOverride::revertFails() { IdentityCalls().revertToSelf = &FailingRevert; }

void PlatformOverride::threadTokenFailsWith(unsigned long error) {
  // Stored first: were the fake installed earlier, a call in between would still see the old
  // error.
  g_threadTokenError = error;
  IdentityCalls().openThreadToken = &FailingThreadToken;
}

void PlatformOverride::consoleSessionIs(unsigned long session) {
  g_consoleSession = session;
  IdentityCalls().activeConsoleSession = &FakeConsoleSession;
}

void PlatformOverride::processSessionsAre(const std::map<unsigned long, unsigned long>& sessions) {
  g_sessions = sessions;
  IdentityCalls().processSession = &FakeProcessSession;
}

void PlatformOverride::processImagesAre(const std::map<unsigned long, std::wstring>& images) {
  g_images = images;
  IdentityCalls().processImagePath = &FakeProcessImage;
}

void PlatformOverride::clockIs(long long seconds, const SYSTEMTIME& localTime) {
  g_calendar = seconds;
  g_localTime = localTime;
  // All three time sources are replaced, so both the converted calendar time and the direct local
  // time give `localTime`, whatever the machine's time zone.
  AuditCalls().calendarTime = &FakeCalendar;
  AuditCalls().toLocalTime = &FakeToLocal;
  AuditCalls().getLocalTime = &FakeLocalTime;
}

void PlatformOverride::calendarIs(long long seconds, const SYSTEMTIME& localTime) {
  g_calendar = seconds;
  g_localTime = localTime;
  AuditCalls().calendarTime = &FakeCalendar;
  // Here the real conversion is put back, so `seconds` is converted by the machine's own rules and
  // `localTime` answers only getLocalTime.
  AuditCalls().toLocalTime = RealAuditCalls().toLocalTime;
  AuditCalls().getLocalTime = &FakeLocalTime;
}

void PlatformOverride::tempFileNameFails() { AuditCalls().createTempFile = &FailingTempFileName; }

void PlatformOverride::drawsAre(const std::vector<int>& numbers) {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  g_draws = numbers;
  // A new script starts at its first number and forgets the seeds recorded so far.
  g_nextDraw = 0;
  g_seeds.clear();
  AuditCalls().seedRandom = &FakeSeed;
  AuditCalls().drawRandom = &FakeDraw;
}

std::vector<unsigned> PlatformOverride::seeds() {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  return g_seeds;
}

void PlatformOverride::pausesAreRecorded(std::function<void(unsigned long)> during) {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  // Forgets earlier pauses, so pauses() reports only those since this call. An empty `during` is
  // allowed and merely records.
  g_pauses.clear();
  g_duringPause = std::move(during);
  PauseCalls().pause = &RecordPause;
}

std::vector<unsigned long> PlatformOverride::pauses() {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  return g_pauses;
}

int PlatformOverride::threadUserNameCalls() { return g_userNameCalls; }

void PlatformOverride::threadUserIs(const std::wstring& name) {
  g_userName = name;
  // The count restarts here, so threadUserNameCalls() tells the calls since the name was last set.
  g_userNameCalls = 0;
  IdentityCalls().getThreadUserName = &FakeUserName;
}

void PlatformOverride::processesAre(const std::vector<ProcessEntry>& processes, bool available) {
  g_processes = processes;
  g_snapshotAvailable = available;
  IdentityCalls().snapshotProcesses = &FakeSnapshot;
}

std::vector<ProcessEntry> RealProcesses() {
  std::vector<ProcessEntry> processes;
  // Goes to the real table, so it lists the machine's processes even while processesAre is in
  // force.
  RealIdentityCalls().snapshotProcesses(processes);
  return processes;
}

unsigned long EnsureShellProcess() {
  // Up to 50 tries with 100 ms between them, so about five seconds of waiting before 0 reports
  // that no shell was found.
  for (int attempt = 0; attempt < 50; ++attempt) {
    for (const ProcessEntry& entry : RealProcesses()) {
      if (_wcsicmp(entry.imageName.c_str(), L"explorer.exe") == 0) return entry.processId;
    }
    // Wine's shell runs only while needed; asking for the desktop starts it.
    ::GetDesktopWindow();
    ::Sleep(100);
  }
  return 0;
}

}  // namespace zr::test
