// Folder resolution against the real registry (both views) and real
// "Local.ini" files; only the thread's user name and the process list are
// faked, for the SYSTEM account and the machine without a shell.
#include "environment/AgentPath.h"

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "PlatformOverride.h"

namespace {

using zr::test::AgentTree;
using zr::test::PlatformOverride;

struct Resolved {
  int result;
  std::wstring path;
};

Resolved Resolve(unsigned selector) {
  wchar_t buffer[zr::kPathChars];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  const int result = zr::ResolveAgentPath(buffer, selector);
  return {result, result == 0 ? std::wstring(buffer) : std::wstring()};
}

wchar_t SystemDrive() {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  return system[0];
}

std::wstring UserTemp(const std::wstring& user) {
  return std::wstring(1, SystemDrive()) + L":\\Users\\" + user + L"\\AppData\\Local\\Temp";
}

class AgentPathTest : public testing::Test {
 protected:
  void setTempPath(const std::wstring& value) {
    zr::test::WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + value + L"\r\n");
  }
  AgentTree tree;
  PlatformOverride platform;
};

TEST_F(AgentPathTest, FixedSelectors) {
  const std::wstring x86 = L"\\Data\\ModuleX86", x64 = L"\\Data\\ModuleX64";
  const std::pair<unsigned, std::wstring> cases[] = {
      {0, L""},         {1, x86},  {3, x86},  {5, x86},  {7, x86},  {9, x86},  {11, x86},
      {13, x86},        {15, x86}, {37, x86}, {2, x64},  {4, x64},  {6, x64},  {8, x64},
      {10, x64},        {12, x64}, {14, x64}, {16, x64}, {38, x64},
      {17, L"\\Data\\LocalSet"},          {18, L"\\Data\\LocalSet"},
      {19, L"\\Data\\RoamingSet"},        {20, L"\\Data\\RoamingSet"},
      {29, L"\\Data\\LocalSet\\online"},  {30, L"\\Data\\LocalSet\\online"},
      {31, L"\\Data\\LocalSet\\offline"}, {32, L"\\Data\\LocalSet\\offline"},
      {33, L"\\Data\\LocalSet\\time"},    {34, L"\\Data\\LocalSet\\time"},
      {35, L"\\Data\\LocalSet\\rule"},    {36, L"\\Data\\LocalSet\\rule"},
  };
  for (const auto& [selector, suffix] : cases) {
    const Resolved r = Resolve(selector);
    EXPECT_EQ(r.result, 0) << "selector " << selector;
    EXPECT_EQ(r.path, tree.install() + suffix) << "selector " << selector;
  }
}

TEST_F(AgentPathTest, DocumentedExample) {
  zr::test::SetInstallPath(L"C:\\Agent");
  EXPECT_EQ(Resolve(0).path, L"C:\\Agent");
  EXPECT_EQ(Resolve(17).path, L"C:\\Agent\\Data\\LocalSet");
  EXPECT_EQ(Resolve(38).path, L"C:\\Agent\\Data\\ModuleX64");
  EXPECT_EQ(Resolve(37).path, L"C:\\Agent\\Data\\ModuleX86");
  EXPECT_EQ(Resolve(36).path, L"C:\\Agent\\Data\\LocalSet\\rule");
}

TEST_F(AgentPathTest, SelectorsFrom39AreRefused) {
  for (unsigned selector : {39u, 40u, 255u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Resolve(selector).result, zr::kPathUnavailable) << selector;
  }
}

TEST_F(AgentPathTest, MissingKeyOrValueGivesMinus2) {
  zr::test::RemoveAgentKey();
  for (unsigned selector : {0u, 17u, 21u, 25u}) EXPECT_EQ(Resolve(selector).result, -2) << selector;

  // The key without the value.
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orlix Labs\\QDM", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  EXPECT_EQ(Resolve(0).result, -2);
}

TEST_F(AgentPathTest, KeyOnlyInThe64BitViewIsNotSeen) {
  zr::test::RemoveAgentKey();
  zr::test::SetInstallPath(tree.install(), zr::test::RegistryView::k64);
  for (unsigned selector : {0u, 1u, 17u, 21u, 25u, 38u}) EXPECT_EQ(Resolve(selector).result, -2) << selector;
}

TEST_F(AgentPathTest, ValueTypeIsNotExamined) {
  const std::wstring value = L"C:\\Expand";
  zr::test::SetInstallPathRaw(value.c_str(), static_cast<DWORD>((value.size() + 1) * 2), REG_EXPAND_SZ);
  EXPECT_EQ(Resolve(17).path, L"C:\\Expand\\Data\\LocalSet");
}

TEST_F(AgentPathTest, InstallFolderThatDoesNotFitIsRefusedNotCut) {
  // Absolute folders of the lengths that matter: "C:\" and then filler.
  const auto folder = [](std::size_t units, wchar_t fill) { return L"C:\\" + std::wstring(units - 3, fill); };
  const std::wstring full = folder(260, L'x');
  // 260 units without terminator: the buffer would hold no terminated path.
  zr::test::SetInstallPathRaw(full.c_str(), 520, REG_SZ);
  EXPECT_EQ(Resolve(0).result, -2);
  // Longer than the buffer: the read itself fails.
  zr::test::SetInstallPath(folder(300, L'y'));
  EXPECT_EQ(Resolve(0).result, -2);
  // 259 units stored without terminator fit and come back terminated.
  const std::wstring most = folder(259, L'z');
  zr::test::SetInstallPathRaw(most.c_str(), 518, REG_SZ);
  EXPECT_EQ(Resolve(0).path, most);
  // 259 units fit alone but not with a suffix.
  zr::test::SetInstallPath(most);
  EXPECT_EQ(Resolve(0).path, most);
  EXPECT_EQ(Resolve(17).result, -2);
  EXPECT_EQ(Resolve(38).result, -2);
  // A suffix that ends exactly at the last unit still fits.
  const std::wstring edge = folder(259 - 14, L'w');  // "\Data\LocalSet" is 14 units
  zr::test::SetInstallPath(edge);
  EXPECT_EQ(Resolve(17).path, edge + L"\\Data\\LocalSet");
}

// An empty value would make every path root-relative (on the host's current
// drive), a relative one relative to the host's current folder: a folder a
// standard user can create would then decide the policy. Only a drive root or
// a share names one place.
TEST_F(AgentPathTest, InstallFolderMustBeAbsolute) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"", false},           {L"Agent", false},         {L"\\Agent", false},
      {L"C:Agent", false},    {L"C:", false},            {L"1:\\Agent", false},
      {L".\\Agent", false},  {L"/Agent", false},        {L"C:/Agent", false},
      {L"C:\\Agent", true},  {L"z:\\", true},          {L"\\\\server\\share\\Agent", true},
      {L"\\\\?\\C:\\Agent", true},
  };
  for (const auto& [value, accepted] : cases) {
    SCOPED_TRACE(testing::Message() << "value length " << wcslen(value) << " first unit " << int(value[0]));
    zr::test::SetInstallPath(value);
    if (accepted) {
      EXPECT_EQ(Resolve(0).path, value);
      EXPECT_EQ(Resolve(17).path, value + std::wstring(L"\\Data\\LocalSet"));
    } else {
      for (unsigned selector : {0u, 17u, 21u, 25u, 38u}) EXPECT_EQ(Resolve(selector).result, -2) << selector;
    }
  }
}

TEST_F(AgentPathTest, ConfiguredTempPath) {
  setTempPath(L"D:\\Logs");
  for (unsigned selector = 21; selector <= 24; ++selector) EXPECT_EQ(Resolve(selector).path, L"D:\\Logs\\AuditLog");
  for (unsigned selector = 25; selector <= 28; ++selector) EXPECT_EQ(Resolve(selector).path, L"D:\\Logs");
}

TEST_F(AgentPathTest, ConfiguredTempPathThatDoesNotFitIsRefused) {
  const std::wstring nearly = L"C:\\" + std::wstring(252, L't');  // fits alone, not with "\AuditLog"
  setTempPath(nearly);
  EXPECT_EQ(Resolve(25).path, nearly);
  EXPECT_EQ(Resolve(21).result, -2);
  setTempPath(L"C:\\" + std::wstring(297, L'u'));
  EXPECT_EQ(Resolve(21).result, -2);
  EXPECT_EQ(Resolve(25).result, -2);
}

// A relative folder would name whatever folder the host stands in: it
// counts as not set, and the user's own folder is taken.
TEST_F(AgentPathTest, RelativeTempPathCountsAsNotSet) {
  platform.threadUserIs(L"bob");
  for (const wchar_t* relative : {L"Logs", L"\\Logs", L"C:Logs", L".\\Logs", L"D:/Logs"}) {
    SCOPED_TRACE(testing::Message() << "TempPath length " << wcslen(relative));
    setTempPath(relative);
    EXPECT_EQ(Resolve(21).path, UserTemp(L"bob") + L"\\AuditLog");
    EXPECT_EQ(Resolve(25).path, UserTemp(L"bob"));
  }
  setTempPath(L"\\\\server\\share");
  EXPECT_EQ(Resolve(21).path, L"\\\\server\\share\\AuditLog");
}

// The audit folder's base is the part the session user cannot replace.
TEST_F(AgentPathTest, AuditFolderBaseIsTheConfiguredFolderOrTheUsersProfile) {
  platform.threadUserIs(L"bob");
  wchar_t buffer[zr::kPathChars] = {};
  std::size_t baseLength = 0;
  setTempPath(L"D:\\Logs");
  ASSERT_EQ(zr::ResolveAuditLogFolder(buffer, baseLength), 0);
  EXPECT_EQ(std::wstring(buffer), L"D:\\Logs\\AuditLog");
  EXPECT_EQ(std::wstring(buffer).substr(0, baseLength), L"D:\\Logs");
  setTempPath(L"");
  ASSERT_EQ(zr::ResolveAuditLogFolder(buffer, baseLength), 0);
  EXPECT_EQ(std::wstring(buffer), UserTemp(L"bob") + L"\\AuditLog");
  const std::wstring profile = UserTemp(L"bob").substr(0, UserTemp(L"bob").size() - std::wcslen(L"\\AppData\\Local\\Temp"));
  EXPECT_EQ(std::wstring(buffer).substr(0, baseLength), profile);
  EXPECT_EQ(profile.substr(1), L":\\Users\\bob");
}

TEST_F(AgentPathTest, FallbackForAnOrdinaryAccount) {
  platform.threadUserIs(L"bob");
  platform.processesAre({});  // the shell is not looked at
  EXPECT_EQ(Resolve(21).path, UserTemp(L"bob") + L"\\AuditLog");
  EXPECT_EQ(Resolve(24).path, UserTemp(L"bob") + L"\\AuditLog");
  EXPECT_EQ(Resolve(25).path, UserTemp(L"bob"));
  EXPECT_EQ(Resolve(28).path, UserTemp(L"bob"));
}

TEST_F(AgentPathTest, EmptyTempPathMeansFallback) {
  setTempPath(L"");
  platform.threadUserIs(L"bob");
  EXPECT_EQ(Resolve(25).path, UserTemp(L"bob"));
}

TEST_F(AgentPathTest, SystemAccountUsesTheRealShellOwner) {
  ASSERT_NE(zr::test::EnsureShellProcess(), 0u) << "Wine's shell process did not start";
  wchar_t real[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(zr::RealIdentityCalls().getThreadUserName(real, &size));  // Wine: the shell's owner too
  for (const wchar_t* system : {L"SYSTEM", L"system", L"System"}) {
    platform.threadUserIs(system);
    EXPECT_EQ(Resolve(21).path, UserTemp(real) + L"\\AuditLog");
    EXPECT_EQ(Resolve(25).path, UserTemp(real));
  }
}

TEST_F(AgentPathTest, SystemAccountWithoutShellGivesMinus3) {
  platform.threadUserIs(L"SYSTEM");
  platform.processesAre({{4, L"System"}, {100, L"winlogon.exe"}});
  for (unsigned selector = 21; selector <= 28; ++selector) EXPECT_EQ(Resolve(selector).result, -3) << selector;
  platform.processesAre({}, false);
  EXPECT_EQ(Resolve(21).result, -3);
}

TEST_F(AgentPathTest, NoThreadUserNameGivesMinus3) {
  platform.threadUserIs(L"");
  EXPECT_EQ(Resolve(21).result, -3);
  EXPECT_EQ(Resolve(25).result, -3);
}

TEST_F(AgentPathTest, FormattedFolderThatDoesNotFitIsRefused) {
  platform.threadUserIs(std::wstring(230, L'n'));  // fits the name buffer, not the path
  EXPECT_EQ(Resolve(21).result, -2);
  platform.threadUserIs(std::wstring(200, L'n'));
  EXPECT_EQ(Resolve(25).path, UserTemp(std::wstring(200, L'n')));
}

}  // namespace
