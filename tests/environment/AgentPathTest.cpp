// Folder resolution against the real registry (both views, the system's own
// profile records included) and real "Local.ini" files; only the thread's
// user name and the process list are faked, for the SYSTEM account, other
// accounts and the machine without a shell.
#include "environment/AgentPath.h"

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "PlatformOverride.h"
#include "ProfileRecord.h"

namespace {

using zr::test::AgentTree;
using zr::test::PlatformOverride;
using zr::test::ProfileRecord;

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

// The profile folder built from the account name, as when the system keeps
// no record of the user's profile.
std::wstring NamedProfile(const std::wstring& user) { return std::wstring(1, SystemDrive()) + L":\\Users\\" + user; }

constexpr const wchar_t* kTemp = L"\\AppData\\Local\\Temp";
constexpr const wchar_t* kAuditLog = L"\\AppData\\Local\\Temp\\AuditLog";

class AgentPathTest : public testing::Test {
 protected:
  void setTempPath(const std::wstring& value) {
    zr::test::WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + value + L"\r\n");
  }
  // The thread runs as `name`, and the system records `profile` as the
  // profile of the thread's real token (none when empty).
  void userIs(const std::wstring& name, const std::wstring& profile) {
    platform.threadUserIs(name);
    if (profile.empty()) {
      record.remove();
    } else {
      record.pointTo(profile);
    }
  }
  AgentTree tree;
  PlatformOverride platform;
  ProfileRecord record;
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
  // 260 units stored without terminator, exactly 520 bytes: they fill the
  // buffer and leave no room for one, so there is no terminated path.
  const std::wstring full = zr::test::FollowedByNoTerminator(folder(260, L'x'));
  zr::test::SetInstallPathRaw(full.c_str(), 520, REG_SZ);
  ASSERT_EQ(zr::test::StoredInstallPathBytes(), 520u);
  EXPECT_EQ(Resolve(0).result, -2);
  // With its terminator (522 bytes) it is longer than the buffer: the read
  // itself fails.
  zr::test::SetInstallPath(folder(260, L'x'));
  ASSERT_EQ(zr::test::StoredInstallPathBytes(), 522u);
  EXPECT_EQ(Resolve(0).result, -2);
  zr::test::SetInstallPath(folder(300, L'y'));
  EXPECT_EQ(Resolve(0).result, -2);
  // 259 units stored without terminator (518 bytes) fit and come back terminated.
  const std::wstring most = folder(259, L'z');
  zr::test::SetInstallPathRaw(zr::test::FollowedByNoTerminator(most).c_str(), 518, REG_SZ);
  ASSERT_EQ(zr::test::StoredInstallPathBytes(), 518u);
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
  userIs(L"bob", L"C:\\Users\\bob.CORP");
  for (const wchar_t* relative : {L"Logs", L"\\Logs", L"C:Logs", L".\\Logs", L"D:/Logs"}) {
    SCOPED_TRACE(testing::Message() << "TempPath length " << wcslen(relative));
    setTempPath(relative);
    EXPECT_EQ(Resolve(21).path, L"C:\\Users\\bob.CORP\\AppData\\Local\\Temp\\AuditLog");
    EXPECT_EQ(Resolve(25).path, L"C:\\Users\\bob.CORP\\AppData\\Local\\Temp");
  }
  setTempPath(L"\\\\server\\share");
  EXPECT_EQ(Resolve(21).path, L"\\\\server\\share\\AuditLog");
}

// The audit folder's base is the part the session user cannot replace: the
// configured folder, or the profile folder, which only the system makes.
TEST_F(AgentPathTest, AuditFolderBaseIsTheConfiguredFolderOrTheUsersProfile) {
  struct Case {
    const char* what;
    std::wstring tempPath, profile;  // the record's folder; empty: no record
    std::wstring folder, base;
  };
  const Case cases[] = {
      {"configured", L"D:\\Logs", L"C:\\Users\\bob.CORP", L"D:\\Logs\\AuditLog", L"D:\\Logs"},
      {"recorded profile", L"", L"C:\\Users\\bob.CORP", L"C:\\Users\\bob.CORP" + std::wstring(kAuditLog),
       L"C:\\Users\\bob.CORP"},
      {"no record", L"", L"", NamedProfile(L"bob") + kAuditLog, NamedProfile(L"bob")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setTempPath(c.tempPath);
    userIs(L"bob", c.profile);
    wchar_t buffer[zr::kPathChars] = {};
    std::size_t baseLength = 0;
    ASSERT_EQ(zr::ResolveAuditLogFolder(buffer, baseLength), 0);
    EXPECT_EQ(std::wstring(buffer), c.folder);
    EXPECT_EQ(std::wstring(buffer).substr(0, baseLength), c.base);
  }
}

// The thread's own account (not SYSTEM): its own token's record decides, and
// the shell is not looked at. Where the record and the name agree, nothing
// changes; without a record the folder is built from the name.
TEST_F(AgentPathTest, AnOrdinaryAccountsFolderIsItsRecordedProfile) {
  platform.processesAre({});  // the shell is not looked at
  struct Case {
    const char* what;
    std::wstring profile;   // empty: no record
    std::wstring expected;  // the profile folder the result is built on
  };
  const Case cases[] = {
      {"a domain account's profile", L"C:\\Users\\bob.CORP", L"C:\\Users\\bob.CORP"},
      {"a second profile of the name", L"C:\\Users\\bob.000", L"C:\\Users\\bob.000"},
      {"on another volume", L"D:\\Profiles\\bob", L"D:\\Profiles\\bob"},
      {"the record and the name agree", NamedProfile(L"bob"), NamedProfile(L"bob")},
      {"no record", L"", NamedProfile(L"bob")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    userIs(L"bob", c.profile);
    for (unsigned selector = 21; selector <= 24; ++selector) {
      EXPECT_EQ(Resolve(selector).path, c.expected + kAuditLog) << selector;
    }
    for (unsigned selector = 25; selector <= 28; ++selector) {
      EXPECT_EQ(Resolve(selector).path, c.expected + kTemp) << selector;
    }
  }
}

// REG_EXPAND_SZ is expanded with the process's environment; REG_SZ is taken
// as it stands.
TEST_F(AgentPathTest, AnExpandableRecordIsExpanded) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ZR_PROFILE_ROOT", L"D:\\Profiles"));
  wchar_t systemDrive[16] = {};
  ASSERT_NE(::GetEnvironmentVariableW(L"SystemDrive", systemDrive, 16), 0u);
  platform.threadUserIs(L"bob");
  struct Case {
    std::wstring stored;
    DWORD type;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"%SystemDrive%\\Users\\bob.CORP", REG_EXPAND_SZ, std::wstring(systemDrive) + L"\\Users\\bob.CORP"},
      {L"%ZR_PROFILE_ROOT%\\bob", REG_EXPAND_SZ, L"D:\\Profiles\\bob"},
      {L"C:\\Users\\bob%20", REG_EXPAND_SZ, L"C:\\Users\\bob%20"},  // no such variable: left as written
      {L"%ZR_PROFILE_ROOT%\\bob", REG_SZ, L""},  // not absolute as it stands: the name-built folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " length " << c.stored.size());
    record.pointTo(c.stored, c.type);
    const std::wstring profile = c.expected.empty() ? NamedProfile(L"bob") : c.expected;
    EXPECT_EQ(Resolve(21).path, profile + kAuditLog);
    EXPECT_EQ(Resolve(25).path, profile + kTemp);
  }
  ::SetEnvironmentVariableW(L"ZR_PROFILE_ROOT", nullptr);
}

// A record that cannot be read or used is as no record: the folder built from
// the name. One that is read but leaves no room for the suffix refuses the
// folder (-2) rather than cutting it or falling back to another folder.
TEST_F(AgentPathTest, ARecordThatCannotBeUsedLeavesTheFolderBuiltFromTheName) {
  platform.threadUserIs(L"bob");
  const std::wstring named = NamedProfile(L"bob");
  const auto folder = [](std::size_t units) { return L"C:\\" + std::wstring(units - 3, L'p'); };
  const std::wstring full = zr::test::FollowedByNoTerminator(folder(260));
  const std::wstring fullWithTerminator = folder(260);
  const DWORD number = 7;
  std::wstring longVariable(300, L'v');
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ZR_LONG_PROFILE", (L"C:\\" + longVariable).c_str()));
  struct Case {
    const char* what;
    const void* data;
    DWORD bytes, type;  // exactly what the record then holds
  };
  const std::wstring relative = L"Users\\bob.CORP";
  const std::wstring empty;
  const std::wstring tooLongExpanded = L"%ZR_LONG_PROFILE%";
  const Case cases[] = {
      // 260 units and no terminator fill the 520-byte buffer with no room for one.
      {"260 units stored without terminator (520 bytes)", full.c_str(), 520, REG_SZ},
      {"260 units with terminator (522 bytes), beyond the buffer", fullWithTerminator.c_str(), 522, REG_SZ},
      {"260 units of an expandable folder without terminator", full.c_str(), 520, REG_EXPAND_SZ},
      {"a number", &number, sizeof(number), REG_DWORD},
      {"a relative folder", relative.c_str(), static_cast<DWORD>((relative.size() + 1) * 2), REG_SZ},
      {"an empty folder", empty.c_str(), 2, REG_SZ},
      {"expanded beyond 260 units", tooLongExpanded.c_str(), static_cast<DWORD>((tooLongExpanded.size() + 1) * 2),
       REG_EXPAND_SZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    record.setRaw(c.data, c.bytes, c.type);
    ASSERT_EQ(record.storedBytes(), c.bytes);
    EXPECT_EQ(Resolve(21).path, named + kAuditLog);
    EXPECT_EQ(Resolve(25).path, named + kTemp);
  }
  {
    SCOPED_TRACE("no record");
    record.remove();
    EXPECT_EQ(Resolve(21).path, named + kAuditLog);
  }
  ::SetEnvironmentVariableW(L"ZR_LONG_PROFILE", nullptr);

  // 231 units stored without terminator (462 bytes) are read whole: with
  // "\AppData\Local\Temp\AuditLog" (28 units) the path is 259 units and fits.
  const std::wstring fits = folder(231);
  record.setRaw(zr::test::FollowedByNoTerminator(fits).c_str(), 462, REG_SZ);
  ASSERT_EQ(record.storedBytes(), 462u);
  EXPECT_EQ(Resolve(21).path, fits + kAuditLog);
  // 232 units: the audit folder would be 260 units and has no room for its
  // terminator; the temporary folder (19 more units) still fits.
  const std::wstring over = folder(232);
  record.pointTo(over);
  EXPECT_EQ(Resolve(21).result, zr::kPathUnavailable);
  EXPECT_EQ(Resolve(25).path, over + kTemp);
}

// Under SYSTEM the session user's token is the real shell's; its record is
// the real one of the prefix's user (C:\users\<name> under Wine), followed
// wherever a test points it.
TEST_F(AgentPathTest, SystemAccountUsesTheRealShellOwnersProfile) {
  ASSERT_NE(zr::test::EnsureShellProcess(), 0u) << "Wine's shell process did not start";
  wchar_t real[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(zr::RealIdentityCalls().getThreadUserName(real, &size));  // Wine: the shell's owner too
  ASSERT_FALSE(record.original().empty()) << "the prefix keeps no profile record for " << std::string(real, real + wcslen(real));
  for (const wchar_t* system : {L"SYSTEM", L"system", L"System"}) {
    SCOPED_TRACE(testing::Message() << "thread user of " << wcslen(system) << " units");
    platform.threadUserIs(system);
    EXPECT_EQ(Resolve(21).path, record.original() + kAuditLog);
    EXPECT_EQ(Resolve(25).path, record.original() + kTemp);
  }
  record.pointTo(L"C:\\users\\root.CORP");
  EXPECT_EQ(Resolve(21).path, L"C:\\users\\root.CORP\\AppData\\Local\\Temp\\AuditLog");
  record.remove();
  EXPECT_EQ(Resolve(21).path, NamedProfile(real) + kAuditLog);
}

TEST_F(AgentPathTest, SystemAccountWithoutShellGivesMinus3) {
  platform.threadUserIs(L"SYSTEM");
  platform.processesAre({{4, L"System"}, {100, L"winlogon.exe"}});
  for (unsigned selector = 21; selector <= 28; ++selector) EXPECT_EQ(Resolve(selector).result, -3) << selector;
  platform.processesAre({}, false);
  EXPECT_EQ(Resolve(21).result, -3);
}

// Without a name the account cannot be told from SYSTEM, whose own profile is
// nobody's at the machine: -3, whatever the thread's token records.
TEST_F(AgentPathTest, NoThreadUserNameGivesMinus3) {
  platform.threadUserIs(L"");
  EXPECT_EQ(Resolve(21).result, -3);
  EXPECT_EQ(Resolve(25).result, -3);
}

// Built from the name: "C:\Users\" (9 units), the name and
// "\AppData\Local\Temp\AuditLog" (28 units). A name of 223 units makes the
// audit folder exactly 260 units, with no room for the terminator: -2. One of
// 222 units makes it 259 units: 0. For the temporary folder (19 units of
// suffix) the edge lies at 232 and 231 units.
TEST_F(AgentPathTest, FolderBuiltFromTheNameFitsUpTo259Units) {
  ASSERT_EQ(NamedProfile(L"").size(), 9u);
  ASSERT_EQ(std::wcslen(kAuditLog), 28u);
  ASSERT_EQ(std::wcslen(kTemp), 19u);
  record.remove();
  struct Case {
    std::size_t nameUnits;
    unsigned selector;
    int result;
  };
  const Case cases[] = {{223, 21, -2}, {222, 21, 0}, {232, 25, -2}, {231, 25, 0}, {250, 21, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name of " << c.nameUnits << " units, selector " << c.selector);
    const std::wstring name(c.nameUnits, L'n');
    platform.threadUserIs(name);
    const Resolved r = Resolve(c.selector);
    EXPECT_EQ(r.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(r.path, NamedProfile(name) + (c.selector == 21 ? kAuditLog : kTemp));
      EXPECT_EQ(r.path.size(), 259u);
    }
  }
}

}  // namespace
