// The session user, found for real through Wine's own shell process; the
// process list is faked only for a machine without a shell, several shells
// and odd image names.
#include "environment/SessionUser.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "HandleCount.h"
#include "PlatformOverride.h"
#include "VolatileValue.h"

namespace {

using zr::ProcessEntry;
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

}  // namespace
