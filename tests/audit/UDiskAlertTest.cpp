// The removable-media alert from the call to the collected file: the real
// agent tree, INI files, writer threads, files and debug channel; only the
// clock goes through the seam, for exact times.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "audit/AuditWriter.h"
#include "audit/AuditWriterPool.h"
#include "DebugCapture.h"
#include "ExampleAlert.h"
#include "environment/ControlSignals.h"
#include "HandleCount.h"
#include "NamedEvent.h"
#include "PlatformOverride.h"
#include "ProcessFigures.h"
#include "audit/ReporterIdentity.h"
#include "environment/SessionUser.h"
#include "audit/UDiskAlert.h"
#include "VolatileValue.h"

namespace {

using namespace zr::test;
using Lines = std::vector<std::wstring>;

// The record's time text for a local time: YYYYMMDDhhmmss.
std::wstring TimeDigits(const SYSTEMTIME& t) {
  wchar_t text[32] = {};
  _snwprintf(text, 31, L"%04u%02u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return text;
}

class UDiskAlertTest : public ::testing::Test {
 protected:
  UDiskAlertTest() {
    zr::ModuleReporterIdentity() = {};
    tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
    tree.enableDebug(L"Debug");
    folder = tree.path(L"Logs\\AuditLog");
    tree.makeFolder(L"Logs\\AuditLog");
    WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + tree.path(L"Logs") + L"\r\n");
    setUser(L"alice");
    platform.clockIs(1709647629, MakeLocalTime(2024, 3, 5, 14, 7, 9));
  }
  ~UDiskAlertTest() override { zr::ModuleReporterIdentity() = {}; }
  void setUser(const std::wstring& user) const {
    tree.makeFolder(L"Config");
    WriteUtf16File(tree.path(L"Config\\QDComm.ini"), L"[Communication]\r\nuser=" + user + L"\r\n");
  }
  // Every writer started so far has finished.
  void settle() const { ASSERT_TRUE(WaitForAuditWriters()); }
  std::vector<CollectedFile> collect() const {
    std::vector<CollectedFile> files;
    for (const auto& name : ListFiles(folder, L"*.xml")) files.push_back(ReadAlertFile(folder + L"\\" + name));
    return files;
  }

  AgentTree tree;
  DebugCapture capture;
  PlatformOverride platform;
  NamedEvent collector{zr::AuditLogSignal};  // the collector's event exists
  std::wstring folder;
};

TEST_F(UDiskAlertTest, ExampleAlertGivesItsLineAndItsFile) {
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  settle();
  EXPECT_EQ(capture.lines(),
            Lines{L"KVR ZRUDiskCtrl Alert Time=20240305140709 User=alice VID=VID_1234 PID=PID_ABCD "
                  L"SerialNumber=0123456789AB Actions=拔出\r\n"});
  const auto files = collect();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].bytes, kExampleAuditFile);
  EXPECT_TRUE(ListFiles(folder, L"*.tmp").empty());
}

TEST_F(UDiskAlertTest, FieldsArriveAsPassedInTheLineAndTheFile) {
  struct Case {
    const char* what;
    SYSTEMTIME time;
    std::wstring user, vid, pid, serial, actions;
    std::wstring line;  // after "KVR ZRUDiskCtrl Alert "
  };
  const Case cases[] = {
      {"time text", MakeLocalTime(2025, 1, 1, 0, 0, 5), L"alice", L"VID_1234", L"PID_ABCD", L"1", L"拔出",
       L"Time=20250101000005 User=alice VID=VID_1234 PID=PID_ABCD SerialNumber=1 Actions=拔出"},
      {"empty serial", MakeLocalTime(2024, 3, 5, 14, 7, 9), L"alice", L"VID_1234", L"PID_ABCD", L"", L"拔出",
       L"Time=20240305140709 User=alice VID=VID_1234 PID=PID_ABCD SerialNumber= Actions=拔出"},
      {"empty PID", MakeLocalTime(2024, 3, 5, 14, 7, 9), L"alice", L"VID_1234", L"", L"0001", L"拔出",
       L"Time=20240305140709 User=alice VID=VID_1234 PID= SerialNumber=0001 Actions=拔出"},
      {"markup and quotes", MakeLocalTime(2024, 12, 31, 23, 59, 59), L"<a&b>\"'", L"VID_12&4", L"PID_<B>",
       L"6&2F1C0A&0", L"插入 <&>",
       L"Time=20241231235959 User=<a&b>\"' VID=VID_12&4 PID=PID_<B> SerialNumber=6&2F1C0A&0 Actions=插入 <&>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture.clear();
    setUser(c.user);
    platform.clockIs(0, c.time);
    zr::ReportUDiskAlert(c.vid, c.pid, c.serial, c.actions);
    settle();
    EXPECT_EQ(capture.lines(), Lines{L"KVR ZRUDiskCtrl Alert " + c.line + L"\r\n"});
    const auto files = collect();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].wellFormed);
    EXPECT_EQ(files[0].bytes, LaidOutAlertFile(TimeDigits(c.time), c.user, c.vid, c.pid, c.serial, c.actions));
    ASSERT_EQ(files[0].records.size(), 1u);
    const CollectedRecord& r = files[0].records[0];
    EXPECT_EQ(r.name, L"UDiskOperationAlertRecord");
    EXPECT_EQ(r.field(L"User"), c.user);
    EXPECT_EQ(r.field(L"VID"), c.vid);
    EXPECT_EQ(r.field(L"PID"), c.pid);
    EXPECT_EQ(r.field(L"SerialNumber"), c.serial);
    EXPECT_EQ(r.field(L"Actions"), c.actions);
    EXPECT_EQ(r.fields.size(), 6u);
    for (const auto& name : ListFiles(folder, L"*")) ::DeleteFileW((folder + L"\\" + name).c_str());
  }
}

// The user's own volatile environment names the user, and a user may put
// any character there: controls, U+FFFF, half a surrogate pair. Each that XML
// does not allow is written as U+FFFD, so the record stays readable.
TEST_F(UDiskAlertTest, AUserNameWithCharactersXmlDoesNotAllowStillGivesAReadableRecord) {
  ASSERT_NE(EnsureShellProcess(), 0u);
  VolatileValue volatileUser(L"USERNAME");
  const std::wstring name = std::wstring(L"bob") + L'\x01' + L'\x1F' + L"x" + L'\xFFFF' + L'\xD800' + L"\tz";
  volatileUser.set(name);
  setUser(L"");
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  settle();
  // The debug channel carries the ANSI code page, which shows U+FFFF and
  // the lone surrogate as it can ("?"); the controls arrive as they are.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].rfind(L"KVR ZRUDiskCtrl Alert Time=20240305140709 User=bob\x01\x1Fx", 0), 0u);
  const auto files = collect();
  ASSERT_EQ(files.size(), 1u);
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_NE(files[0].bytes.find("\r\n<User>bob" + r + r + "x" + r + r + "\tz</User>\r\n"), std::string::npos)
      << files[0].bytes;
  EXPECT_TRUE(files[0].wellFormed);
  ASSERT_EQ(files[0].records.size(), 1u);
  EXPECT_EQ(files[0].records[0].field(L"User"), std::wstring(L"bob\xFFFD\xFFFDx\xFFFD\xFFFD\tz"));
}

TEST_F(UDiskAlertTest, EmptyUserIsAnEmptyField) {
  // Nobody configured, nobody logged on, the module runs as SYSTEM.
  setUser(L"");
  platform.threadUserIs(L"SYSTEM");
  platform.processesAre({});
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  settle();
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find(L" User= VID=VID_1234 "), std::wstring::npos);
  const auto files = collect();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].bytes.find("\r\n<User></User>\r\n"), std::string::npos);
}

// The refresh fails while the log's switches can still be read (they are
// found through the agent's key, which stays): no TempPath, the module runs as
// SYSTEM and nobody is logged on, so no audit folder can be named. No alert
// line, no writer, no file; only the line that says the record was lost.
TEST_F(UDiskAlertTest, NoReporterIdentityNoAlertLineNoFileNoThread) {
  WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\n");
  platform.threadUserIs(L"SYSTEM");
  platform.processesAre({});
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  EXPECT_EQ(CountThreadsStartedAt(reinterpret_cast<const void*>(&zr::AuditWriterPoolThread)), 0);
  EXPECT_EQ(capture.lines(), Lines{L"KVR ReportUDiskAlert no reporter identity, record not written\r\n"});
  EXPECT_TRUE(ListFiles(folder, L"*").empty());
}

// Without the agent's key there is neither an identity nor a switch for the
// log: no writer and no file (that no line appears follows from the log).
TEST_F(UDiskAlertTest, NoAgentKeyNoFileNoThread) {
  RemoveAgentKey();
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  EXPECT_EQ(CountThreadsStartedAt(reinterpret_cast<const void*>(&zr::AuditWriterPoolThread)), 0);
  EXPECT_TRUE(ListFiles(folder, L"*").empty());
}

// An audit folder that cannot be named (a configured TempPath too long for
// the path buffer) drops the record; the diagnostic log still works, and
// says that a record was not written.
TEST_F(UDiskAlertTest, AnAuditFolderThatCannotBeNamedDropsTheRecordAndSaysSo) {
  WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=C:\\" + std::wstring(300, L't') + L"\r\n");
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  EXPECT_EQ(CountThreadsStartedAt(reinterpret_cast<const void*>(&zr::AuditWriterPoolThread)), 0);
  EXPECT_EQ(capture.lines(), (Lines{L"KVR ReportUDiskAlert no reporter identity, record not written\r\n"}));
  EXPECT_TRUE(ListFiles(folder, L"*").empty());
}

TEST_F(UDiskAlertTest, TwoDevicesGiveTwoLinesInOrderAndTwoFiles) {
  zr::ReportUDiskAlert(L"VID_1111", L"PID_0001", L"A", zr::kActionUnplug);
  zr::ReportUDiskAlert(L"VID_2222", L"PID_0002", L"B", zr::kActionUnplug);
  settle();
  const Lines lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(L"VID=VID_1111"), std::wstring::npos);
  EXPECT_NE(lines[1].find(L"VID=VID_2222"), std::wstring::npos);
  std::vector<std::wstring> serials;
  for (const auto& f : collect()) serials.push_back(f.records.at(0).field(L"SerialNumber"));
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::wstring>{L"A", L"B"}));
}

TEST_F(UDiskAlertTest, AuditFolderSettingsChangedAfterTheFirstAlertAreNotFollowed) {
  zr::ReportUDiskAlert(L"VID_1111", L"PID_0001", L"A", zr::kActionUnplug);
  settle();
  tree.makeFolder(L"Other\\AuditLog");
  WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + tree.path(L"Other") + L"\r\n");
  zr::ReportUDiskAlert(L"VID_1111", L"PID_0001", L"B", zr::kActionUnplug);
  settle();
  EXPECT_EQ(collect().size(), 2u);
  EXPECT_TRUE(ListFiles(tree.path(L"Other\\AuditLog"), L"*").empty());
}

TEST_F(UDiskAlertTest, AuditFolderDeletedBetweenTwoAlertsLosesOnlyTheSecondAndSaysSo) {
  zr::ReportUDiskAlert(L"VID_1111", L"PID_0001", L"A", zr::kActionUnplug);
  settle();
  const auto first = ListFiles(folder, L"*.xml");
  ASSERT_EQ(first.size(), 1u);
  const std::string kept = ReadFileBytes(folder + L"\\" + first[0]);
  ::DeleteFileW((folder + L"\\" + first[0]).c_str());
  ASSERT_TRUE(::RemoveDirectoryW(folder.c_str()));
  collector.reset();
  capture.clear();

  zr::ReportUDiskAlert(L"VID_1111", L"PID_0001", L"B", zr::kActionUnplug);
  settle();
  // The module never creates the folder; the miss is on the "Debug" channel
  // and the collector is still woken.
  EXPECT_FALSE(Exists(folder));
  const Lines lines = capture.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(L"SerialNumber=B"), std::wstring::npos);
  EXPECT_EQ(lines[1], L"KVR WriteAuditXMLFile ENOENT\r\n");
  EXPECT_EQ(lines[2].rfind(L"KVR " + folder + L"\\", 0), 0u);
  EXPECT_EQ(lines[3].rfind(L"KVR " + folder + L"\\", 0), 0u);
  EXPECT_TRUE(collector.isSet());
  EXPECT_NE(kept.find("<SerialNumber>A</SerialNumber>"), std::string::npos);
}

// The refresh reads the session user's environment while impersonating; a
// revert that fails there leaves the thread as that user, and nothing more
// may happen under that identity: no record, no writer, no file.
TEST_F(UDiskAlertTest, ARevertThatFailsDuringTheRefreshDropsTheAlert) {
  ASSERT_NE(EnsureShellProcess(), 0u) << "Wine's shell process did not start";
  setUser(L"");  // so the refresh asks the session user's environment
  platform.revertFails();
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  const bool stuck = zr::CallingThreadImpersonates();
  // Further alerts of the same scan are refused before anything is read.
  zr::ReporterIdentity identity;
  const int refreshed = zr::RefreshReporterIdentity(identity);
  ::RevertToSelf();
  EXPECT_TRUE(stuck);
  EXPECT_EQ(refreshed, -1);
  EXPECT_TRUE(identity.auditFolder.empty());
  EXPECT_EQ(CountThreadsStartedAt(reinterpret_cast<const void*>(&zr::AuditWriterPoolThread)), 0);
  EXPECT_TRUE(capture.matching(L"Alert").empty());
  EXPECT_TRUE(ListFiles(folder, L"*").empty());
}

// The clock's seconds go to the real conversion, 64 bits wide: past
// 2038-01-19 03:14:07 UTC, where a 32-bit time ends, the record's time and the
// fallback name are still those of the date. The local time expected is
// worked out by Windows' own time-zone conversion.
TEST_F(UDiskAlertTest, DatesPast2038GiveTheirTimeAndFallbackName) {
  struct Case {
    const char* what;
    long long utcSeconds;
  };
  const Case cases[] = {
      {"2038-01-19 03:14:08 UTC", 2147483648LL},
      {"2040-02-29 12:00:00 UTC", 2214129600LL},
      {"2100-12-31 23:59:59 UTC", 4133980799LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ULARGE_INTEGER ticks;
    ticks.QuadPart = (static_cast<ULONGLONG>(c.utcSeconds) + 11644473600ULL) * 10000000ULL;
    FILETIME utcFile = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME utc = {}, local = {};
    ASSERT_TRUE(::FileTimeToSystemTime(&utcFile, &utc));
    ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    local.wMilliseconds = 321;
    capture.clear();
    platform.calendarIs(c.utcSeconds, local);
    platform.tempFileNameFails();
    platform.drawsAre({77});

    zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
    settle();

    const std::wstring time = TimeDigits(local);
    EXPECT_EQ(capture.matching(L"Alert Time=" + time + L" ").size(), 1u) << capture.lines().at(0);
    const std::wstring name = L"SOAu" + time + L"32177.xml";
    EXPECT_EQ(ListFiles(folder, L"*"), Lines{name});
    EXPECT_EQ(ReadFileBytes(folder + L"\\" + name),
              LaidOutAlertFile(time, L"alice", L"VID_1234", L"PID_ABCD", L"0123456789AB", L"拔出"));
    EXPECT_EQ(PlatformOverride::seeds(), std::vector<unsigned>{static_cast<unsigned>(c.utcSeconds)});
    for (const auto& file : ListFiles(folder, L"*")) ::DeleteFileW((folder + L"\\" + file).c_str());
  }
}

// A thousand alerts, collected as they come: handles and memory stay flat.
TEST_F(UDiskAlertTest, AThousandAlertsLeaveHandlesAndMemoryFlat) {
  constexpr int kAlerts = 1000;
  constexpr int kBatch = 50;
  int handlesAfterWarmUp = 0;
  std::size_t bytesAfterWarmUp = 0;
  int collected = 0;
  for (int i = 0; i < kAlerts; ++i) {
    zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", std::to_wstring(i), zr::kActionUnplug);
    if ((i + 1) % kBatch != 0) continue;
    settle();
    capture.clear();  // the captured lines would grow the heap themselves
    for (const auto& name : ListFiles(folder, L"*.xml")) {
      const CollectedFile file = ReadAlertFile(folder + L"\\" + name);
      EXPECT_TRUE(file.wellFormed);
      EXPECT_TRUE(file.laidOut) << file.bytes;
      ::DeleteFileW((folder + L"\\" + name).c_str());
      ++collected;
    }
    if (i + 1 == kBatch) {
      handlesAfterWarmUp = CountOpenHandles();
      bytesAfterWarmUp = HeapBytesInUse();
    }
  }
  const int handles = CountOpenHandles();
  const std::size_t bytes = HeapBytesInUse();
  std::printf("after %d alerts: %d handles (%d after the first %d), %zu live heap bytes (%zu after the first %d)\n",
              kAlerts, handles, handlesAfterWarmUp, kBatch, bytes, bytesAfterWarmUp, kBatch);
  EXPECT_EQ(collected, kAlerts);
  EXPECT_TRUE(ListFiles(folder, L"*").empty());
  EXPECT_LE(handles, handlesAfterWarmUp);
  // 64 KiB over 950 alerts is under 70 bytes each: less than any job,
  // record, document or file name the writer could lose.
  EXPECT_LT(bytes, bytesAfterWarmUp + 64 * 1024);
}

// An OpenThreadToken error other than "no token" (through the seam: Wine's
// never fails so) leaves the thread's identity untold: nothing is read under
// it, and the record is dropped with a line that names the error, not in
// silence. Once the token can be told again, the next alert is written.
TEST_F(UDiskAlertTest, AThreadTokenThatCannotBeOpenedDropsTheRecordAndNamesTheError) {
  platform.threadTokenFailsWith(ERROR_NO_SYSTEM_RESOURCES);
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  EXPECT_EQ(CountThreadsStartedAt(reinterpret_cast<const void*>(&zr::AuditWriterPoolThread)), 0);
  EXPECT_EQ(capture.lines(), Lines{L"KVR ReportUDiskAlert thread identity unknown 1450, record not written\r\n"});
  EXPECT_TRUE(zr::ModuleReporterIdentity().auditFolder.empty());
  EXPECT_TRUE(ListFiles(folder, L"*").empty());

  platform.threadTokenFailsWith(0);
  capture.clear();
  zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
  settle();
  EXPECT_EQ(capture.matching(L"thread identity"), Lines{});
  const auto files = collect();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].bytes, kExampleAuditFile);
}

}  // namespace
