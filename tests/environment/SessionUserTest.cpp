// The session user, found for real through Wine's own shell process; the
// process list, the sessions, the image paths and the thread token are faked
// only for what Wine cannot be: a machine without a shell, several users'
// shells, a console session, a shell in the Windows folder itself (Wine's
// runs from system32), odd image names, a thread token that cannot be opened.
#include "environment/SessionUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "HandleCount.h"
#include "PlatformOverride.h"
#include "VolatileValue.h"

namespace {

using zr::ProcessEntry;
using zr::ThreadIdentity;
using zr::test::PlatformOverride;
using zr::test::VolatileValue;

std::wstring RealUserName() {
  wchar_t name[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  zr::RealIdentityCalls().getThreadUserName(name, &size);
  return name;
}

// A pid that no process has, for shells that cannot be opened.
DWORD UnusedProcessId() {
  DWORD candidate = 0x7FFFFFF0;
  for (const ProcessEntry& e : zr::test::RealProcesses()) {
    if (e.processId == candidate) candidate -= 4;
  }
  return candidate;
}

// "<Windows folder>\explorer.exe", the image of the console's shell.
std::wstring WindowsShellImage() {
  wchar_t windows[MAX_PATH] = {};
  ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(windows) + L"\\explorer.exe";
}

std::wstring Upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towupper(c)); });
  return text;
}

bool ThreadIsImpersonating() {
  HANDLE token = nullptr;
  if (::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    ::CloseHandle(token);
    return true;
  }
  return false;
}

class SessionUserTest : public testing::Test {
 protected:
  void SetUp() override {
    shell = zr::test::EnsureShellProcess();
    ASSERT_NE(shell, 0u) << "Wine's shell process did not start";
  }
  DWORD shell = 0;
  PlatformOverride platform;
};

TEST_F(SessionUserTest, RealShellGivesTokenAndAccountName) {
  zr::UniqueHandle token;
  ASSERT_TRUE(zr::OpenSessionUserToken(token));
  EXPECT_TRUE(token.valid());
  TOKEN_TYPE type{};
  DWORD size = 0;
  EXPECT_TRUE(::GetTokenInformation(token.get(), TokenType, &type, sizeof(type), &size));

  wchar_t name[zr::kPathChars] = {};
  ASSERT_TRUE(zr::GetSessionUserName(name));
  // Under Wine the shell belongs to the Unix user, who is also this thread's user.
  EXPECT_EQ(std::wstring(name), RealUserName());
  EXPECT_EQ(std::wstring(name).find(L'\\'), std::wstring::npos) << "domain must be dropped";
}

TEST_F(SessionUserTest, RealVolatileEnvironment) {
  VolatileValue domainValue(L"USERDOMAIN"), userValue(L"USERNAME");
  wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
  const bool read = zr::ReadSessionUserEnvironment(domain, user);
  if (!domainValue.get() || !userValue.get()) {
    // This Wine has no such values: the operation must say so.
    EXPECT_FALSE(read);
  } else {
    ASSERT_TRUE(read);
    EXPECT_EQ(std::wstring(domain), *domainValue.get());
    EXPECT_EQ(std::wstring(user), *userValue.get());
  }
  EXPECT_FALSE(ThreadIsImpersonating());
}

TEST_F(SessionUserTest, UserNameLongerThanDomainIsReadInFull) {
  VolatileValue domainValue(L"USERDOMAIN"), userValue(L"USERNAME");
  domainValue.set(L"WS01");
  userValue.set(L"administrator");
  wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
  ASSERT_TRUE(zr::ReadSessionUserEnvironment(domain, user));
  EXPECT_STREQ(domain, L"WS01");
  EXPECT_STREQ(user, L"administrator");
  EXPECT_FALSE(ThreadIsImpersonating());
}

TEST_F(SessionUserTest, MissingUserNameFailsWithDomainFilled) {
  VolatileValue domainValue(L"USERDOMAIN"), userValue(L"USERNAME");
  domainValue.set(L"WORKGROUP");
  userValue.remove();
  wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = L"untouched";
  EXPECT_FALSE(zr::ReadSessionUserEnvironment(domain, user));
  EXPECT_STREQ(domain, L"WORKGROUP");
  EXPECT_STREQ(user, L"untouched");
  EXPECT_FALSE(ThreadIsImpersonating());
}

TEST_F(SessionUserTest, ValueBeyondTheReadCapacityFails) {
  VolatileValue domainValue(L"USERDOMAIN"), userValue(L"USERNAME");
  // 255 bytes hold 126 units and a terminator at most.
  domainValue.set(std::wstring(126, L'd'));
  userValue.set(std::wstring(127, L'u'));
  wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
  EXPECT_FALSE(zr::ReadSessionUserEnvironment(domain, user));
  EXPECT_EQ(std::wstring(domain), std::wstring(126, L'd'));
  EXPECT_FALSE(ThreadIsImpersonating());
}

// Wine cannot make RevertToSelf fail; the seam does, and leaves the thread
// impersonating as a failed revert would. The read then counts as failed and
// the thread says whom it runs as. On a thread of its own, so that nothing
// else of the test runs under the session user.
TEST_F(SessionUserTest, FailedRevertFailsTheReadAndLeavesTheThreadImpersonating) {
  VolatileValue domainValue(L"USERDOMAIN"), userValue(L"USERNAME");
  domainValue.set(L"WS01");
  userValue.set(L"alice");
  platform.revertFails();
  bool before = true, read = true, during = false, after = true;
  std::thread worker([&] {
    before = zr::CallingThreadImpersonates();
    wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
    read = zr::ReadSessionUserEnvironment(domain, user);
    during = zr::CallingThreadImpersonates() && ThreadIsImpersonating();
    ::RevertToSelf();
    after = zr::CallingThreadImpersonates();
  });
  worker.join();
  EXPECT_FALSE(before);
  EXPECT_FALSE(read);
  EXPECT_TRUE(during);
  EXPECT_FALSE(after);
}

TEST_F(SessionUserTest, NoShellProcess) {
  const int handlesBefore = zr::test::CountOpenHandles();
  for (bool snapshotWorks : {true, false}) {
    platform.processesAre({{4, L"System"}, {shell, L"explorer.exe.old"}, {shell, L"xexplorer.exe"}},
                          snapshotWorks);
    zr::UniqueHandle token;
    EXPECT_FALSE(zr::OpenSessionUserToken(token));
    EXPECT_FALSE(token.valid());
    wchar_t name[zr::kPathChars] = L"untouched";
    EXPECT_FALSE(zr::GetSessionUserName(name));
    EXPECT_STREQ(name, L"untouched");
    wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
    EXPECT_FALSE(zr::ReadSessionUserEnvironment(domain, user));
    EXPECT_FALSE(ThreadIsImpersonating());
  }
  EXPECT_EQ(zr::test::CountOpenHandles(), handlesBefore);
}

TEST_F(SessionUserTest, ImageNameMatchesWithoutCase) {
  platform.processesAre({{4, L"System"}, {shell, L"Explorer.EXE"}});
  wchar_t name[zr::kPathChars] = {};
  EXPECT_TRUE(zr::GetSessionUserName(name));
  EXPECT_EQ(std::wstring(name), RealUserName());
}

TEST_F(SessionUserTest, FirstShellInSnapshotOrderWins) {
  const DWORD gone = UnusedProcessId();
  // The first shell cannot be opened: the second is not tried.
  platform.processesAre({{gone, L"explorer.exe"}, {shell, L"explorer.exe"}});
  zr::UniqueHandle token;
  EXPECT_FALSE(zr::OpenSessionUserToken(token));
  wchar_t name[zr::kPathChars] = L"untouched";
  EXPECT_FALSE(zr::GetSessionUserName(name));
  wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
  EXPECT_FALSE(zr::ReadSessionUserEnvironment(domain, user));

  platform.processesAre({{shell, L"explorer.exe"}, {gone, L"explorer.exe"}});
  EXPECT_TRUE(zr::OpenSessionUserToken(token));
  EXPECT_TRUE(zr::GetSessionUserName(name));
}

TEST_F(SessionUserTest, RepeatedCallsLeaveNoHandleOpen) {
  VolatileValue domainValue(L"USERDOMAIN"), userValue(L"USERNAME");
  domainValue.set(L"WS01");
  userValue.set(L"alice");
  const int before = zr::test::CountOpenHandles();
  for (int i = 0; i < 200; ++i) {
    zr::UniqueHandle token;
    ASSERT_TRUE(zr::OpenSessionUserToken(token));
    wchar_t name[zr::kPathChars] = {}, domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
    ASSERT_TRUE(zr::GetSessionUserName(name));
    ASSERT_TRUE(zr::ReadSessionUserEnvironment(domain, user));
  }
  userValue.remove();
  for (int i = 0; i < 50; ++i) {
    wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
    ASSERT_FALSE(zr::ReadSessionUserEnvironment(domain, user));
  }
  EXPECT_EQ(zr::test::CountOpenHandles(), before);
  EXPECT_FALSE(ThreadIsImpersonating());
}

// Several explorer.exe processes: the session user's is the one whose image
// is the Windows folder's own and that runs in the console's session, the
// first such in snapshot order; without one, the first explorer.exe. The
// first entry is a process that cannot be opened, so taking it fails all
// three operations, and taking the real shell behind it succeeds.
TEST_F(SessionUserTest, TheConsolesShellIsTheSessionUsersWhateverComesFirst) {
  VolatileValue domainValue(L"USERDOMAIN"), userValue(L"USERNAME");
  domainValue.set(L"WS01");
  userValue.set(L"alice");
  const DWORD other = UnusedProcessId();
  const std::wstring windowsShell = WindowsShellImage();
  wchar_t windows[MAX_PATH] = {};
  ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring system32Shell = std::wstring(windows) + L"\\system32\\explorer.exe";
  constexpr unsigned long kNoConsole = 0xFFFFFFFF;
  struct Case {
    const char* what;
    unsigned long console;
    std::map<unsigned long, unsigned long> sessions;
    std::map<unsigned long, std::wstring> images;
    bool realShellTaken;
  };
  const Case cases[] = {
      {"the first explorer.exe is another session's", 1, {{other, 2}, {shell, 1}},
       {{other, windowsShell}, {shell, windowsShell}}, true},
      {"the first is a renamed program in the console's session", 1, {{other, 1}, {shell, 1}},
       {{other, L"C:\\Users\\mallory\\explorer.exe"}, {shell, windowsShell}}, true},
      {"the first runs from below the Windows folder", 1, {{other, 1}, {shell, 1}},
       {{other, system32Shell}, {shell, windowsShell}}, true},
      {"the image path compares without case", 3, {{other, 1}, {shell, 3}},
       {{other, windowsShell}, {shell, Upper(windowsShell)}}, true},
      {"both are the console's shell: the first in snapshot order", 1, {{other, 1}, {shell, 1}},
       {{other, windowsShell}, {shell, windowsShell}}, false},
      {"nobody at the console: the first explorer.exe", kNoConsole, {{other, 1}, {shell, 1}},
       {{other, windowsShell}, {shell, windowsShell}}, false},
      {"no shell in the console's session: the first explorer.exe", 4, {{other, 1}, {shell, 2}},
       {{other, windowsShell}, {shell, windowsShell}}, false},
      {"the second's session cannot be read", 1, {{other, 2}}, {{other, windowsShell}, {shell, windowsShell}}, false},
      {"the second's image cannot be read", 1, {{other, 2}, {shell, 1}}, {{other, windowsShell}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.processesAre({{4, L"System"}, {other, L"explorer.exe"}, {100, L"winlogon.exe"}, {shell, L"EXPLORER.EXE"}});
    platform.consoleSessionIs(c.console);
    platform.processSessionsAre(c.sessions);
    platform.processImagesAre(c.images);
    zr::UniqueHandle token;
    EXPECT_EQ(zr::OpenSessionUserToken(token), c.realShellTaken);
    wchar_t name[zr::kPathChars] = {};
    EXPECT_EQ(zr::GetSessionUserName(name), c.realShellTaken);
    if (c.realShellTaken) EXPECT_EQ(std::wstring(name), RealUserName());
    wchar_t domain[zr::kPathChars] = {}, user[zr::kPathChars] = {};
    EXPECT_EQ(zr::ReadSessionUserEnvironment(domain, user), c.realShellTaken);
    if (c.realShellTaken) EXPECT_STREQ(user, L"alice");
    EXPECT_FALSE(ThreadIsImpersonating());
  }

  // No console's shell and the real one listed first: it is taken, as ever.
  platform.processesAre({{shell, L"explorer.exe"}, {other, L"explorer.exe"}});
  platform.consoleSessionIs(kNoConsole);
  zr::UniqueHandle token;
  EXPECT_TRUE(zr::OpenSessionUserToken(token));
}

// What Wine presents for real: its console session, the shell's session and
// the full path of an image, which the real entries report as Windows does.
TEST_F(SessionUserTest, RealSessionsAndImagePaths) {
  const zr::IdentityPlatform& real = zr::RealIdentityCalls();
  DWORD own = 0xFFFFFFFF, shellSession = 0xFFFFFFFF;
  ASSERT_TRUE(real.processSession(::GetCurrentProcessId(), &own));
  ASSERT_TRUE(real.processSession(shell, &shellSession));
  EXPECT_EQ(shellSession, own);  // one logon session, the console's
  EXPECT_EQ(real.activeConsoleSession(), own);

  wchar_t module[MAX_PATH] = {};
  ASSERT_NE(::GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  std::wstring image;
  ASSERT_TRUE(real.processImagePath(::GetCurrentProcessId(), image));
  EXPECT_EQ(::CompareStringOrdinal(image.c_str(), -1, module, -1, TRUE), CSTR_EQUAL);
  ASSERT_TRUE(real.processImagePath(shell, image));
  const std::wstring tail = L"\\explorer.exe";
  ASSERT_GT(image.size(), tail.size());
  EXPECT_EQ(::CompareStringOrdinal(image.c_str() + image.size() - tail.size(), -1, tail.c_str(), -1, TRUE),
            CSTR_EQUAL);
  EXPECT_FALSE(real.processImagePath(UnusedProcessId(), image));
  EXPECT_TRUE(image.empty());
}

// The thread's identity: its own without a thread token, another's with one,
// and unknown when OpenThreadToken fails otherwise (through the seam: Wine's
// never does), with the error it gave.
TEST_F(SessionUserTest, ThreadIdentityNamesAnOpenThreadTokenErrorAsUnknown) {
  DWORD error = 99;
  EXPECT_EQ(zr::CallingThreadIdentity(error), ThreadIdentity::kOwn);
  EXPECT_EQ(error, 0u);
  EXPECT_FALSE(zr::CallingThreadImpersonates());

  ThreadIdentity during = ThreadIdentity::kOwn;
  std::thread worker([&] {
    if (!::ImpersonateSelf(SecurityImpersonation)) return;
    DWORD ignored = 0;
    during = zr::CallingThreadIdentity(ignored);
    ::RevertToSelf();
  });
  worker.join();
  EXPECT_EQ(during, ThreadIdentity::kImpersonating);

  struct Case {
    DWORD failure;
    ThreadIdentity identity;
    DWORD error;
  };
  const Case cases[] = {
      {ERROR_NO_TOKEN, ThreadIdentity::kOwn, 0},
      {ERROR_ACCESS_DENIED, ThreadIdentity::kUnknown, ERROR_ACCESS_DENIED},
      {ERROR_NO_SYSTEM_RESOURCES, ThreadIdentity::kUnknown, ERROR_NO_SYSTEM_RESOURCES},
      {ERROR_CANT_OPEN_ANONYMOUS, ThreadIdentity::kUnknown, ERROR_CANT_OPEN_ANONYMOUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    platform.threadTokenFailsWith(c.failure);
    error = 99;
    EXPECT_EQ(zr::CallingThreadIdentity(error), c.identity);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(zr::CallingThreadImpersonates(), c.identity != ThreadIdentity::kOwn);
  }
}

}  // namespace
