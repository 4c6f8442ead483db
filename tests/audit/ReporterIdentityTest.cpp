// The reporter identity against the real registry, real INI files, the real
// shell process and its volatile environment; the thread's account name and
// the process list go through the seam only for accounts and machines that
// Wine cannot be (SYSTEM, svc_agent, nobody logged on).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "AgentTree.h"
#include "PlatformOverride.h"
#include "audit/ReporterIdentity.h"
#include "environment/SessionUser.h"
#include "VolatileValue.h"

namespace {

using namespace zr::test;

class ReporterIdentityTest : public ::testing::Test {
 protected:
  void writeCommunicationUser(const std::wstring& user) const {
    tree.makeFolder(L"Config");
    WriteUtf16File(tree.path(L"Config\\QDComm.ini"), L"[Communication]\r\nuser=" + user + L"\r\n");
  }
  void writeTempPath(const std::wstring& folder) const {
    WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + folder + L"\r\n");
  }
  std::wstring shellAccount() const {
    wchar_t name[zr::kPathChars] = {};
    EXPECT_TRUE(zr::GetSessionUserName(name));
    return name;
  }

  AgentTree tree;
  PlatformOverride platform;
  zr::ReporterIdentity identity;
  VolatileValue volatileUser{L"USERNAME"};
};

TEST_F(ReporterIdentityTest, ConfiguredUserWinsWhoeverIsLoggedOn) {
  ASSERT_NE(EnsureShellProcess(), 0u);
  volatileUser.set(L"bob");
  writeTempPath(L"D:\\Logs");
  writeCommunicationUser(L"zhangsan");
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), 0);
  EXPECT_EQ(identity.userName, L"zhangsan");
  EXPECT_EQ(identity.auditFolder, L"D:\\Logs\\AuditLog");
  EXPECT_EQ(identity.auditBase, L"D:\\Logs");  // resolved with it: what the writer verifies from

  // Edited between two alerts: the next refresh reports the new value.
  writeCommunicationUser(L"lisi");
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), 0);
  EXPECT_EQ(identity.userName, L"lisi");
}

TEST_F(ReporterIdentityTest, WithoutSettingsTheSessionUsersVolatileEnvironmentIsReported) {
  ASSERT_NE(EnsureShellProcess(), 0u);
  volatileUser.set(L"bob");
  writeTempPath(L"D:\\Logs");
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), 0);
  EXPECT_EQ(identity.userName, L"bob");
}

TEST_F(ReporterIdentityTest, WithoutSessionUserTheThreadsAccountDecides) {
  ASSERT_NE(EnsureShellProcess(), 0u);  // its owner is the expected name, even when run alone
  writeTempPath(L"D:\\Logs");
  struct Case {
    const char* what;
    std::wstring threadUser;
    bool shell;  // the real shell process is listed
    std::wstring expected;
  };
  const std::wstring shell = shellAccount();
  const Case cases[] = {
      {"ordinary account, nobody logged on", L"svc_agent", false, L"svc_agent"},
      {"local system, nobody logged on", L"SYSTEM", false, L""},
      {"local system in lower case, shell running", L"system", true, shell},
      {"local system in mixed case, shell running", L"SyStEm", true, shell},
      {"no account name at all", L"", false, L""},
  };
  volatileUser.remove();  // the shell's environment names nobody
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.threadUserIs(c.threadUser);
    if (c.shell) {
      ASSERT_NE(EnsureShellProcess(), 0u);
      platform.processesAre(RealProcesses());
    } else {
      platform.processesAre({{4, L"System"}, {100, L"services.exe"}});
    }
    identity.userName = L"stale";
    EXPECT_EQ(zr::RefreshReporterIdentity(identity), 0);
    EXPECT_EQ(identity.userName, c.expected);
  }
}

// The session user's environment names nobody and the revert after reading
// it fails: the refresh stops there, without asking the account name of a
// thread that is now the session user.
TEST_F(ReporterIdentityTest, AFailedRevertStopsTheRefreshBeforeTheAccountName) {
  ASSERT_NE(EnsureShellProcess(), 0u);
  writeTempPath(L"D:\\Logs");
  volatileUser.remove();
  platform.threadUserIs(L"svc_agent");
  platform.revertFails();
  const int refreshed = zr::RefreshReporterIdentity(identity);
  const bool stuck = zr::CallingThreadImpersonates();
  ::RevertToSelf();
  EXPECT_TRUE(stuck);
  EXPECT_EQ(refreshed, -1);
  EXPECT_EQ(PlatformOverride::threadUserNameCalls(), 0);
  EXPECT_TRUE(identity.userName.empty());
}

TEST_F(ReporterIdentityTest, ConfiguredUserIsReadIntoTheNameBuffer) {
  writeTempPath(L"D:\\Logs");
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  // The value is read into 260 units with its terminator: longer ones are cut.
  const Case cases[] = {{259, 259}, {260, 259}, {300, 259}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::wstring user;
    for (std::size_t i = 0; i < c.length; ++i) user += static_cast<wchar_t>(L'a' + i % 26);
    writeCommunicationUser(user);
    EXPECT_EQ(zr::RefreshReporterIdentity(identity), 0);
    EXPECT_EQ(identity.userName, user.substr(0, c.kept));
  }
}

TEST_F(ReporterIdentityTest, AuditFolderIsResolvedOnceAndKept) {
  writeTempPath(L"D:\\First");
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), 0);
  writeTempPath(L"D:\\Second");
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), 0);
  EXPECT_EQ(identity.auditFolder, L"D:\\First\\AuditLog");
}

TEST_F(ReporterIdentityTest, UnresolvableFoldersFailAndKeepTheUser) {
  // No TempPath, running as SYSTEM with nobody logged on: no audit folder.
  platform.threadUserIs(L"SYSTEM");
  platform.processesAre({});
  identity.userName = L"earlier";
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), -1);
  EXPECT_EQ(identity.userName, L"earlier");
  EXPECT_TRUE(identity.auditFolder.empty());

  // Resolved once, then the agent's registry value goes: the folder stays,
  // the installation folder fails, every refresh gives -1.
  writeTempPath(L"D:\\Logs");
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), 0);
  RemoveAgentKey();
  identity.userName = L"earlier";
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), -1);
  EXPECT_EQ(zr::RefreshReporterIdentity(identity), -1);
  EXPECT_EQ(identity.auditFolder, L"D:\\Logs\\AuditLog");
  EXPECT_EQ(identity.userName, L"earlier");

  zr::ReporterIdentity fresh;
  EXPECT_EQ(zr::RefreshReporterIdentity(fresh), -1);
  EXPECT_TRUE(fresh.auditFolder.empty());
}

}  // namespace
