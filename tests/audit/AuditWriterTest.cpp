// The audit file writer against a real folder, real files, hard links and the
// real collector event; the clock, GetTempFileNameW and the random draw go
// through the seam only where a test needs an exact name.
#include <gtest/gtest.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "audit/AuditRecord.h"
#include "audit/AuditFile.h"
#include "audit/AuditDocument.h"
#include "audit/AuditWriter.h"
#include "audit/AuditPlatform.h"
#include "environment/UniqueResource.h"
#include "environment/ControlSignals.h"
#include "DebugCapture.h"
#include "ExampleAlert.h"
#include "HandleCount.h"
#include "NamedEvent.h"
#include "PlatformOverride.h"

namespace {

using namespace zr::test;
using Lines = std::vector<std::wstring>;

std::wstring L(const std::wstring& text) { return text + L"\r\n"; }

std::unique_ptr<zr::AuditRecord> Record(const std::vector<std::pair<std::wstring, std::wstring>>& fields) {
  auto record = std::make_unique<zr::AuditRecord>();
  for (const auto& f : fields) record->Add(f.first, f.second);
  return record;
}

// The alert of the drive scan's example, its fields added in the alert's order.
std::unique_ptr<zr::AuditRecord> ExampleAlert(const std::wstring& serial = L"0123456789AB",
                                              const std::wstring& user = L"alice") {
  return Record({{L"Time", L"20240305140709"},
                 {L"User", user},
                 {L"VID", L"VID_1234"},
                 {L"PID", L"PID_ABCD"},
                 {L"SerialNumber", serial},
                 {L"Actions", L"拔出"}});
}

constexpr const char* kExampleFile = kExampleAuditFile;

// The audit folder of the running test, for the seam's recorders.
const std::wstring* g_recordingFolder = nullptr;

SYSTEMTIME ExampleLocalTime() { return MakeLocalTime(2024, 3, 5, 14, 7, 9, 45); }

std::wstring FallbackStem(int number) { return L"SOAu20240305140709045" + std::to_wstring(number); }

class AuditWriterTest : public ::testing::Test {
 protected:
  AuditWriterTest() {
    tree.enableDebug(L"Debug");
    tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
    base = tree.install();
    folder = tree.path(L"AuditLog");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    g_recordingFolder = &folder;
  }

  void write(zr::AuditRecordList records, const std::wstring& name = L"UDiskOperationAlertRecord") {
    zr::WriteAuditXMLFile(records, name, folder, base);
  }
  void writeOne(std::unique_ptr<zr::AuditRecord> record) {
    zr::AuditRecordList records;
    records.push_back(std::move(record));
    write(std::move(records));
  }
  // Exact names need a failing GetTempFileNameW, a fixed clock and draws.
  void useFallbackNames(const std::vector<int>& draws) {
    platform.tempFileNameFails();
    platform.clockIs(1709647629, ExampleLocalTime());
    platform.drawsAre(draws);
  }
  std::wstring at(const std::wstring& name) const { return folder + L"\\" + name; }

  AgentTree tree;
  DebugCapture capture;
  PlatformOverride platform;
  std::wstring base;    // the folder the session user could not replace
  std::wstring folder;  // the audit folder below it
};

TEST_F(AuditWriterTest, ExampleAlertIsElevenExactLinesInUtf8WithoutMark) {
  writeOne(ExampleAlert());
  const auto xml = ListFiles(folder, L"*");
  ASSERT_EQ(xml.size(), 1u);
  EXPECT_EQ(xml[0].substr(0, 3), L"tmp");
  EXPECT_EQ(xml[0].substr(xml[0].size() - 4), L".xml");

  const CollectedFile file = ReadAlertFile(at(xml[0]));
  EXPECT_EQ(file.bytes, kExampleFile);
  EXPECT_TRUE(file.wellFormed);
  EXPECT_TRUE(file.laidOut);
  EXPECT_EQ(file.rootName, L"Records");
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].name, L"UDiskOperationAlertRecord");
  const std::vector<std::pair<std::wstring, std::wstring>> fields = {
      {L"Actions", L"拔出"}, {L"PID", L"PID_ABCD"}, {L"SerialNumber", L"0123456789AB"},
      {L"Time", L"20240305140709"}, {L"User", L"alice"}, {L"VID", L"VID_1234"}};
  EXPECT_EQ(file.records[0].fields, fields);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(AuditWriterTest, DocumentLayoutFollowsRecordsAndKeyOrder) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::pair<std::wstring, std::wstring>>> records;
    std::wstring expected;  // after the declaration line
  };
  const Case cases[] = {
      {"empty value is an empty element",
       {{{L"B", L""}, {L"A", L"1"}}},
       L"<Records>\r\n<R>\r\n<A>1</A>\r\n<B></B>\r\n</R>\r\n</Records>\r\n"},
      {"markup characters are encoded, quotes are not",
       {{{L"SerialNumber", L"6&2F1C0A&0"}, {L"User", L"<a&b>\"'"}}},
       L"<Records>\r\n<R>\r\n<SerialNumber>6&amp;2F1C0A&amp;0</SerialNumber>\r\n"
       L"<User>&lt;a&amp;b&gt;\"'</User>\r\n</R>\r\n</Records>\r\n"},
      {"code-unit order: upper case before lower, prefix first",
       {{{L"b", L"3"}, {L"Ab", L"2"}, {L"A", L"1"}, {L"a", L"4"}}},
       L"<Records>\r\n<R>\r\n<A>1</A>\r\n<Ab>2</Ab>\r\n<a>4</a>\r\n<b>3</b>\r\n</R>\r\n</Records>\r\n"},
      {"a record without fields is one line", {{}}, L"<Records>\r\n<R></R>\r\n</Records>\r\n"},
      {"no records", {}, L"<Records></Records>\r\n"},
      {"records in list order",
       {{{L"N", L"2"}}, {{L"N", L"1"}}},
       L"<Records>\r\n<R>\r\n<N>2</N>\r\n</R>\r\n<R>\r\n<N>1</N>\r\n</R>\r\n</Records>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zr::AuditRecordList records;
    for (const auto& fields : c.records) records.push_back(Record(fields));
    zr::xml::XmlDoc doc;
    zr::BuildAuditDocument(doc, records, L"R");
    EXPECT_EQ(std::wstring(doc.text.begin(), doc.text.end()),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + c.expected);
  }
}

TEST_F(AuditWriterTest, AddingAFieldTwiceKeepsTheFirstValue) {
  zr::AuditRecord record;
  record.Add(L"User", L"first");
  record.Add(L"User", L"second");
  ASSERT_EQ(record.fields().size(), 1u);
  EXPECT_EQ(record.fields().at(L"User"), L"first");
}

// What the temporary-name call created, and what the writer then did with it.
std::wstring g_createdName;
std::function<void(const std::wstring&)> g_afterCreate;

UINT RecordingTempFileName(HANDLE folder, LPCWSTR prefix, ACCESS_MASK access, ULONG share, LPWSTR name, HANDLE& file) {
  const UINT result = zr::RealAuditCalls().createTempFile(folder, prefix, access, share, name, file);
  g_createdName = result ? *g_recordingFolder + L"\\" + name : L"";
  if (result && g_afterCreate) g_afterCreate(g_createdName);
  return result;
}

TEST_F(AuditWriterTest, TheSystemsTemporaryNameBecomesTheSameNameEndingInXml) {
  g_afterCreate = nullptr;
  zr::AuditCalls().createTempFile = &RecordingTempFileName;
  writeOne(ExampleAlert());
  ASSERT_FALSE(g_createdName.empty());
  const std::wstring created = g_createdName.substr(g_createdName.find_last_of(L'\\') + 1);
  EXPECT_EQ(ListFiles(folder, L"*"), Lines{created.substr(0, created.size() - 3) + L"xml"});
}

TEST_F(AuditWriterTest, FallbackNameCarriesLocalTimeAndDraw) {
  useFallbackNames({12345});
  writeOne(ExampleAlert());
  EXPECT_EQ(ListFiles(folder, L"*"), Lines{FallbackStem(12345) + L".xml"});
  EXPECT_EQ(ReadAlertFile(at(FallbackStem(12345) + L".xml")).bytes, kExampleFile);
  // Seeded once, from the calendar time in seconds.
  EXPECT_EQ(PlatformOverride::seeds(), std::vector<unsigned>{1709647629u});
}

TEST_F(AuditWriterTest, MissingFolderIsReportedAsNotFoundAndNothingIsWritten) {
  useFallbackNames({7});
  folder = tree.path(L"NoSuchFolder");
  writeOne(ExampleAlert());
  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(capture.lines(), (Lines{L(L"KVR WriteAuditXMLFile ENOENT"), L(L"KVR " + at(FallbackStem(7) + L".tmp")),
                                    L(L"KVR " + at(FallbackStem(7) + L".xml"))}));
}

TEST_F(AuditWriterTest, TakenOrPlantedNamesAreNeverWrittenThroughAndTheRecordStillArrives) {
  // A file of someone else's that a planted name could lead to.
  const std::wstring victim = tree.path(L"victim.dat");
  const std::string victimBytes = "belongs to someone else";
  struct Case {
    const char* what;
    std::vector<std::wstring> hardLinks;  // names linked to the victim
    std::vector<std::wstring> foreign;    // names holding a file of their own
    int arrivesAs;                        // draw of the name the record gets
  };
  const Case cases[] = {
      {"hard link at the temporary name", {FallbackStem(1) + L".tmp"}, {}, 2},
      {"hard link at the final name", {FallbackStem(1) + L".xml"}, {}, 2},
      {"foreign file at the temporary name", {}, {FallbackStem(1) + L".tmp"}, 2},
      {"foreign file at the final name", {}, {FallbackStem(1) + L".xml"}, 2},
      {"both names of the first two draws taken",
       {FallbackStem(1) + L".tmp"},
       {FallbackStem(2) + L".xml"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(victim, victimBytes);
    for (const auto& name : c.hardLinks) ASSERT_TRUE(::CreateHardLinkW(at(name).c_str(), victim.c_str(), nullptr));
    for (const auto& name : c.foreign) WriteFileBytes(at(name), "foreign");
    capture.clear();
    useFallbackNames({1, 2, 3, 4});

    writeOne(ExampleAlert());

    EXPECT_EQ(ReadAlertFile(at(FallbackStem(c.arrivesAs) + L".xml")).bytes, kExampleFile);
    EXPECT_EQ(ReadFileBytes(victim), victimBytes);
    for (const auto& name : c.hardLinks) EXPECT_EQ(ReadFileBytes(at(name)), victimBytes);
    for (const auto& name : c.foreign) EXPECT_EQ(ReadFileBytes(at(name)), "foreign");
    // Nothing else was left: the planted names, and the record.
    EXPECT_EQ(ListFiles(folder, L"*").size(), c.hardLinks.size() + c.foreign.size() + 1);
    EXPECT_TRUE(capture.lines().empty());
    for (const auto& name : ListFiles(folder, L"*")) ::DeleteFileW(at(name).c_str());
  }
}

// The file of the temporary-name call is held by the handle of its exclusive
// create from that moment on, never closed and opened again: whatever another
// process tries on its name between the create and the write (delete it and
// put a hard link or a folder there, write into it, move it away) fails, and
// the record is written, flushed and moved through that handle, into that
// very file.
TEST_F(AuditWriterTest, TheTemporaryFileIsHeldFromItsCreateSoNothingCanTakeItsPlace) {
  const std::wstring victim = tree.path(L"victim.dat");
  const std::wstring emptyVictim = tree.path(L"empty-victim.dat");
  struct Case {
    const char* what;
    std::function<void(const std::wstring&)> replace;
  };
  const Case cases[] = {
      {"hard link to another file",
       [&](const std::wstring& created) {
         EXPECT_FALSE(::DeleteFileW(created.c_str()));
         EXPECT_FALSE(::CreateHardLinkW(created.c_str(), victim.c_str(), nullptr));
       }},
      {"hard link to an empty file, which only a link count would tell apart",
       [&](const std::wstring& created) {
         EXPECT_FALSE(::DeleteFileW(created.c_str()));
         EXPECT_FALSE(::CreateHardLinkW(created.c_str(), emptyVictim.c_str(), nullptr));
       }},
      {"content written into it",
       [&](const std::wstring& created) {
         const zr::UniqueFileHandle other(::CreateFileW(created.c_str(), GENERIC_WRITE,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                        nullptr, OPEN_EXISTING, 0, nullptr));
         EXPECT_FALSE(other.valid());
       }},
      {"a folder in its place",
       [&](const std::wstring& created) {
         EXPECT_FALSE(::DeleteFileW(created.c_str()));
         EXPECT_FALSE(::CreateDirectoryW(created.c_str(), nullptr));
       }},
      {"moved away", [&](const std::wstring& created) {
         EXPECT_FALSE(::MoveFileW(created.c_str(), tree.path(L"taken-away.tmp").c_str()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(victim, "victim");
    WriteFileBytes(emptyVictim, "");
    capture.clear();
    g_afterCreate = c.replace;
    zr::AuditCalls().createTempFile = &RecordingTempFileName;

    writeOne(ExampleAlert());
    g_afterCreate = nullptr;

    EXPECT_EQ(ReadFileBytes(victim), "victim");
    EXPECT_EQ(ReadFileBytes(emptyVictim), "");
    EXPECT_FALSE(Exists(tree.path(L"taken-away.tmp")));
    // The record is in the file that the call created, under its xml name.
    const std::wstring created = g_createdName.substr(g_createdName.find_last_of(L'\\') + 1);
    const std::wstring arrived = created.substr(0, created.size() - 3) + L"xml";
    EXPECT_EQ(ListFiles(folder, L"*"), Lines{arrived});
    EXPECT_EQ(ReadAlertFile(at(arrived)).bytes, kExampleFile);
    EXPECT_TRUE(capture.lines().empty());
    ::DeleteFileW(at(arrived).c_str());
  }
}

TEST_F(AuditWriterTest, FinalNameOfTheSystemsTemporaryNameTakenMovesToAnotherName) {
  // The collector is behind: the "xml" form of the name is still there.
  g_afterCreate = [](const std::wstring& created) {
    WriteFileBytes(created.substr(0, created.size() - 3) + L"xml", "uncollected");
  };
  zr::AuditCalls().createTempFile = &RecordingTempFileName;
  platform.clockIs(1709647629, ExampleLocalTime());
  platform.drawsAre({9});
  writeOne(ExampleAlert());
  g_afterCreate = nullptr;

  const std::wstring created = g_createdName.substr(g_createdName.find_last_of(L'\\') + 1);
  const std::wstring uncollected = created.substr(0, created.size() - 3) + L"xml";
  EXPECT_EQ(ReadFileBytes(at(uncollected)), "uncollected");
  EXPECT_EQ(ReadAlertFile(at(FallbackStem(9) + L".xml")).bytes, kExampleFile);
  EXPECT_EQ(ListFiles(folder, L"*"), (Lines{FallbackStem(9) + L".xml", uncollected}));
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(AuditWriterTest, WhenEveryNameIsTakenTheCompleteRecordStaysUnderItsTemporaryName) {
  std::vector<int> draws;
  for (int i = 1; i <= zr::kAuditNameAttempts + 4; ++i) draws.push_back(i);
  useFallbackNames(draws);
  for (int i = 1; i <= zr::kAuditNameAttempts; ++i) WriteFileBytes(at(FallbackStem(i) + L".xml"), "taken");

  writeOne(ExampleAlert());

  const int last = zr::kAuditNameAttempts;
  EXPECT_EQ(capture.lines(), (Lines{L(L"KVR WriteAuditXMLFile other error"),
                                    L(L"KVR " + at(FallbackStem(last) + L".tmp")),
                                    L(L"KVR " + at(FallbackStem(last) + L".xml"))}));
  // The record stays, complete, under the temporary name the lines give,
  // where support can still recover it; every taken file is as it was.
  EXPECT_EQ(ListFiles(folder, L"*.tmp"), Lines{FallbackStem(last) + L".tmp"});
  EXPECT_EQ(ReadFileBytes(at(FallbackStem(last) + L".tmp")), kExampleFile);
  EXPECT_EQ(ListFiles(folder, L"*.xml").size(), static_cast<std::size_t>(zr::kAuditNameAttempts));
  for (int i = 1; i <= zr::kAuditNameAttempts; ++i) EXPECT_EQ(ReadFileBytes(at(FallbackStem(i) + L".xml")), "taken");
}

// The line of a failed move names the error as the C runtime's rename would.
TEST(AuditFileError, WindowsErrorsFallIntoTheRenameErrorClasses) {
  using zr::FileErrorClass;
  struct Case {
    DWORD error;
    FileErrorClass expected;
  };
  const Case cases[] = {
      {ERROR_ACCESS_DENIED, FileErrorClass::kAccess},     {ERROR_SHARING_VIOLATION, FileErrorClass::kAccess},
      {ERROR_LOCK_VIOLATION, FileErrorClass::kAccess},    {ERROR_WRITE_PROTECT, FileErrorClass::kAccess},
      {ERROR_FILE_NOT_FOUND, FileErrorClass::kNotFound},  {ERROR_PATH_NOT_FOUND, FileErrorClass::kNotFound},
      {ERROR_INVALID_DRIVE, FileErrorClass::kNotFound},   {ERROR_INVALID_PARAMETER, FileErrorClass::kInvalid},
      {ERROR_INVALID_NAME, FileErrorClass::kInvalid},     {ERROR_ALREADY_EXISTS, FileErrorClass::kExists},
      {ERROR_FILE_EXISTS, FileErrorClass::kExists},       {ERROR_NOT_SAME_DEVICE, FileErrorClass::kOther},
      {ERROR_DISK_FULL, FileErrorClass::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zr::ClassifyFileError(c.error), c.expected) << "error " << c.error;
  }
}

TEST_F(AuditWriterTest, AFullVolumeRemovesTheHalfWrittenFileAndSaysSo) {
  wchar_t drive[8] = {};
  if (::GetEnvironmentVariableW(L"ZR_FULL_VOLUME", drive, 8) == 0) {
    GTEST_SKIP() << "no small volume was mounted for this run (mounting refused?)";
  }
  base = std::wstring(drive) + L"\\";
  folder = std::wstring(drive) + L"\\AuditLog";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  // Fill the volume to the last byte.
  const std::wstring filler = std::wstring(drive) + L"\\filler.bin";
  HANDLE fill = ::CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(fill, INVALID_HANDLE_VALUE);
  std::string block(4096, 'x');
  DWORD written = 0;
  while (::WriteFile(fill, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) && written != 0) {
  }
  block.resize(1);
  while (::WriteFile(fill, block.data(), 1, &written, nullptr) && written != 0) {
  }
  ::CloseHandle(fill);

  writeOne(ExampleAlert(std::wstring(600, L'S')));

  const Lines lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(L"KVR WriteAuditXMLFile save failed 112 " + folder + L"\\", 0), 0u) << lines[0];
  EXPECT_TRUE(ListFiles(folder, L"*").empty());
  ::DeleteFileW(filler.c_str());
  ::RemoveDirectoryW(folder.c_str());
}

class AuditWriterThreadTest : public AuditWriterTest {
 protected:
  zr::AuditWriteJob* job(std::unique_ptr<zr::AuditRecord> record) const {
    auto j = new zr::AuditWriteJob;
    j->recordName = L"UDiskOperationAlertRecord";
    j->auditFolder = folder;
    j->auditBase = base;
    j->records.push_back(std::move(record));
    return j;
  }
};

TEST_F(AuditWriterThreadTest, SignalIsSetAfterEveryJobAndMissingSignalIsLogged) {
  {
    NamedEvent signal(zr::AuditLogSignal);
    EXPECT_EQ(zr::AuditWriterThread(job(ExampleAlert())), 0u);
    EXPECT_TRUE(signal.isSet());
    EXPECT_EQ(ListFiles(folder, L"*.xml").size(), 1u);

    // Also when the file could not be written at all.
    signal.reset();
    useFallbackNames({3});
    folder = tree.path(L"Gone");
    EXPECT_EQ(zr::AuditWriterThread(job(ExampleAlert())), 0u);
    EXPECT_TRUE(signal.isSet());
    EXPECT_EQ(capture.matching(L"ENOENT").size(), 1u);
  }
  capture.clear();
  folder = tree.path(L"AuditLog");
  zr::AuditWriterThread(job(ExampleAlert()));
  EXPECT_EQ(capture.lines(), Lines{L(L"KVR ZRUDiskCtrl 打开日志信号失败")});
  EXPECT_EQ(ListFiles(folder, L"*.xml").size(), 2u);
}

TEST_F(AuditWriterThreadTest, SixtyFourWritersAtOnceGiveSixtyFourCompleteFiles) {
  NamedEvent signal(zr::AuditLogSignal);
  const int handles = CountOpenHandles();
  std::vector<HANDLE> writers;
  for (int i = 0; i < 64; ++i) {
    HANDLE t = ::CreateThread(nullptr, 0, zr::AuditWriterThread,
                              job(ExampleAlert(L"SERIAL" + std::to_wstring(i))), 0, nullptr);
    ASSERT_NE(t, nullptr);
    writers.push_back(t);
  }
  EXPECT_EQ(::WaitForMultipleObjects(64, writers.data(), TRUE, 20000), WAIT_OBJECT_0);
  for (HANDLE t : writers) ::CloseHandle(t);
  const auto files = ListFiles(folder, L"*");
  ASSERT_EQ(files.size(), 64u);
  std::vector<std::wstring> serials;
  for (const auto& name : files) {
    EXPECT_EQ(name.substr(name.size() - 4), L".xml");
    const CollectedFile file = ReadAlertFile(at(name));
    EXPECT_TRUE(file.wellFormed) << name;
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].fields.size(), 6u);
    serials.push_back(file.records[0].field(L"SerialNumber"));
    EXPECT_EQ(file.bytes, LaidOutAlertFile(L"20240305140709", L"alice", L"VID_1234", L"PID_ABCD", serials.back(),
                                           L"拔出"));
  }
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(std::unique(serials.begin(), serials.end()), serials.end());
  EXPECT_TRUE(signal.isSet());
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(CountOpenHandles(), handles);
}

TEST_F(AuditWriterThreadTest, EachJobSetsTheSignalExactlyOnce) {
  // Auto-reset, owned by the test: one wait consumes one setting.
  HANDLE signal = ::CreateEventW(nullptr, FALSE, FALSE, zr::AuditLogSignal);
  ASSERT_NE(signal, nullptr);
  for (int i = 0; i < 20; ++i) {
    HANDLE t = ::CreateThread(nullptr, 0, zr::AuditWriterThread, job(ExampleAlert()), 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(::WaitForSingleObject(t, 20000), WAIT_OBJECT_0);
    ::CloseHandle(t);
    EXPECT_EQ(::WaitForSingleObject(signal, 0), WAIT_OBJECT_0) << "job " << i;
    EXPECT_EQ(::WaitForSingleObject(signal, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "job " << i;
  }
  ::CloseHandle(signal);
  EXPECT_EQ(ListFiles(folder, L"*.xml").size(), 20u);
}

}  // namespace

namespace {

// The order of the file's last two steps, through the seam.
std::vector<std::pair<std::string, HANDLE>> g_steps;

BOOL WINAPI RecordingFlush(HANDLE file) {
  g_steps.emplace_back("flush", file);
  return zr::RealAuditCalls().flushFile(file);
}

DWORD RecordingRename(HANDLE file, HANDLE folder, LPCWSTR name) {
  g_steps.emplace_back("rename", file);
  return zr::RealAuditCalls().renameFile(file, folder, name);
}

DWORD g_renameError = 0;
DWORD FailingRename(HANDLE, HANDLE, LPCWSTR) { return g_renameError; }

TEST_F(AuditWriterTest, TheFileIsFlushedToDiskBeforeItIsMoved) {
  g_steps.clear();
  zr::AuditCalls().flushFile = &RecordingFlush;
  zr::AuditCalls().renameFile = &RecordingRename;
  writeOne(ExampleAlert());
  ASSERT_EQ(g_steps.size(), 2u);
  EXPECT_EQ(g_steps[0].first, "flush");
  EXPECT_EQ(g_steps[1].first, "rename");
  EXPECT_EQ(g_steps[0].second, g_steps[1].second);  // the same open file
  EXPECT_EQ(ListFiles(folder, L"*.xml").size(), 1u);
}

// The first line of a failed move is the one that _wrename's errno gives,
// by the C runtime's table: its listed errors, its two ranges, and EINVAL
// for everything it does not list.
TEST(MoveFailureLine, EachWin32ErrorGivesTheLineOfTheRuntimesErrno) {
  const std::wstring access = L"KVR WriteAuditXMLFile EACCES", missing = L"KVR WriteAuditXMLFile ENOENT",
                     invalid = L"KVR WriteAuditXMLFile EINVAL", other = L"KVR WriteAuditXMLFile other error";
  const std::pair<DWORD, std::wstring> cases[] = {
      {ERROR_ACCESS_DENIED, access},          {ERROR_SHARING_VIOLATION, access},  // in the range 19 to 36
      {ERROR_LOCK_VIOLATION, access},         {ERROR_WRITE_PROTECT, access},
      {ERROR_SHARING_BUFFER_EXCEEDED, access}, {ERROR_CURRENT_DIRECTORY, access},
      {ERROR_NETWORK_ACCESS_DENIED, access},  {ERROR_CANNOT_MAKE, access},
      {ERROR_FAIL_I24, access},               {ERROR_DRIVE_LOCKED, access},
      {ERROR_SEEK_ON_DEVICE, access},         {ERROR_NOT_LOCKED, access},
      {ERROR_LOCK_FAILED, access},            {ERROR_FILE_NOT_FOUND, missing},
      {ERROR_PATH_NOT_FOUND, missing},        {ERROR_INVALID_DRIVE, missing},
      {ERROR_NO_MORE_FILES, missing},         {ERROR_BAD_NETPATH, missing},
      {ERROR_BAD_NET_NAME, missing},          {ERROR_BAD_PATHNAME, missing},
      {ERROR_FILENAME_EXCED_RANGE, missing},  {ERROR_INVALID_FUNCTION, invalid},
      {ERROR_INVALID_ACCESS, invalid},        {ERROR_INVALID_DATA, invalid},
      {ERROR_INVALID_PARAMETER, invalid},     {ERROR_NEGATIVE_SEEK, invalid},
      {ERROR_INVALID_NAME, invalid},          {ERROR_DIRECTORY, invalid},  // not listed
      {ERROR_SEM_TIMEOUT, invalid},           {ERROR_NETNAME_DELETED, invalid},
      {ERROR_UNEXP_NET_ERR, invalid},         {ERROR_OPLOCK_NOT_GRANTED, invalid},
      {ERROR_FILE_EXISTS, other},             {ERROR_ALREADY_EXISTS, other},  // EEXIST
      {ERROR_NOT_SAME_DEVICE, other},         {ERROR_DISK_FULL, other},       // EXDEV, ENOSPC
      {ERROR_INVALID_HANDLE, other},          {ERROR_TOO_MANY_OPEN_FILES, other},  // EBADF, EMFILE
      {ERROR_NOT_ENOUGH_MEMORY, other},       {ERROR_DIR_NOT_EMPTY, other},   // ENOMEM, ENOTEMPTY
      {ERROR_BAD_FORMAT, other},              {ERROR_INVALID_STARTING_CODESEG, other},  // ENOEXEC
      {ERROR_INFLOOP_IN_RELOC_CHAIN, other},  {ERROR_BROKEN_PIPE, other},
      {ERROR_MAX_THRDS_REACHED, other},       {ERROR_NOT_ENOUGH_QUOTA, other},
  };
  for (const auto& [error, line] : cases) EXPECT_EQ(zr::MoveFailureLine(error), line) << "error " << error;
}

// Through the writer: the three lines name the move that failed, and the
// complete file stays where it is.
TEST_F(AuditWriterTest, AFailedMoveGivesTheRuntimesLineAndKeepsTheCompleteFile) {
  const std::pair<DWORD, std::wstring> cases[] = {
      {ERROR_SHARING_VIOLATION, L"KVR WriteAuditXMLFile EACCES"},
      {ERROR_OPLOCK_NOT_GRANTED, L"KVR WriteAuditXMLFile EINVAL"},
      {ERROR_BAD_NETPATH, L"KVR WriteAuditXMLFile ENOENT"},
      {ERROR_DISK_FULL, L"KVR WriteAuditXMLFile other error"},
  };
  for (const auto& [error, line] : cases) {
    SCOPED_TRACE(testing::Message() << "error " << error);
    capture.clear();
    useFallbackNames({40});
    g_renameError = error;
    zr::AuditCalls().renameFile = &FailingRename;
    writeOne(ExampleAlert());
    EXPECT_EQ(capture.lines(), (Lines{L(line), L(L"KVR " + at(FallbackStem(40) + L".tmp")),
                                      L(L"KVR " + at(FallbackStem(40) + L".xml"))}));
    EXPECT_EQ(ListFiles(folder, L"*"), Lines{FallbackStem(40) + L".tmp"});
    EXPECT_EQ(ReadFileBytes(at(FallbackStem(40) + L".tmp")), kExampleFile);
    ::DeleteFileW(at(FallbackStem(40) + L".tmp").c_str());
  }
}

// The final name is taken, and the move on to a fresh temporary name then
// fails: the lines name that move (from the current name to the fresh one),
// not the attempt before it, and the record stays under its current name.
int g_renames = 0;
DWORD RenameThatFailsOnTheSecondMove(HANDLE file, HANDLE folder, LPCWSTR name) {
  if (++g_renames == 2) return ERROR_ACCESS_DENIED;
  return zr::RealAuditCalls().renameFile(file, folder, name);
}

TEST_F(AuditWriterTest, AFailedMoveToAFreshNameIsTheMoveTheLinesName) {
  useFallbackNames({1, 2});
  WriteFileBytes(at(FallbackStem(1) + L".xml"), "uncollected");
  g_renames = 0;
  zr::AuditCalls().renameFile = &RenameThatFailsOnTheSecondMove;
  writeOne(ExampleAlert());
  EXPECT_EQ(capture.lines(), (Lines{L(L"KVR WriteAuditXMLFile EACCES"), L(L"KVR " + at(FallbackStem(1) + L".tmp")),
                                    L(L"KVR " + at(FallbackStem(2) + L".tmp"))}));
  EXPECT_EQ(ReadFileBytes(at(FallbackStem(1) + L".tmp")), kExampleFile);
  EXPECT_EQ(ReadFileBytes(at(FallbackStem(1) + L".xml")), "uncollected");
}

// The line of a missing collector event is a "REMOVABLE_MEDIA_CTRL" line.
TEST_F(AuditWriterThreadTest, TheMissingSignalLineIsInTheRemovableMediaCategory) {
  struct Case {
    const wchar_t* switchedOn;
    bool lineExpected;
  };
  for (const Case& c : {Case{L"REMOVABLE_MEDIA_CTRL", true}, Case{L"Debug", false}}) {
    SCOPED_TRACE(testing::Message() << "only " << std::string(c.switchedOn, c.switchedOn + wcslen(c.switchedOn)));
    tree.writeDebugConfig(L"");
    tree.enableDebug(c.switchedOn);
    capture.clear();
    zr::AuditWriterThread(job(ExampleAlert()));
    EXPECT_EQ(capture.lines(), c.lineExpected ? Lines{L(L"KVR ZRUDiskCtrl 打开日志信号失败")} : Lines{});
  }
  EXPECT_EQ(ListFiles(folder, L"*.xml").size(), 2u);
}

// Values held unit by unit, so that no escape runs into the next character.
std::wstring Units(std::initializer_list<wchar_t> units) { return std::wstring(units); }

// The example's six fields all set to `value`, and the file the collector
// must get for them, its values given as bytes.
std::unique_ptr<zr::AuditRecord> AllFieldsAre(const std::wstring& value) {
  return Record({{L"Time", value}, {L"User", value}, {L"VID", value},
                 {L"PID", value}, {L"SerialNumber", value}, {L"Actions", value}});
}
std::string FileWithAllFields(const std::string& valueBytes) {
  std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Records>\r\n<UDiskOperationAlertRecord>\r\n";
  for (const char* name : {"Actions", "PID", "SerialNumber", "Time", "User", "VID"}) {
    file += std::string("<") + name + ">" + valueBytes + "</" + name + ">\r\n";
  }
  return file + "</UDiskOperationAlertRecord>\r\n</Records>\r\n";
}

std::wstring FromUtf8(const std::string& bytes) {
  std::wstring text(bytes.size(), L'\0');
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                      static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return text;
}

// A character XML does not allow, in any field, would make the whole file
// unreadable for the collector: it is written as U+FFFD (EF BF BD), while
// tab, CR and LF stay raw, as the element writer has them, and markup is
// still encoded beside it. The file reads back whole.
TEST_F(AuditWriterTest, CharactersXmlDoesNotAllowAreWrittenAsTheReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair
  struct Case {
    const char* what;
    std::wstring value;
    std::string bytes;
  };
  const Case cases[] = {
      {"C0 controls",
       Units({L'a', 0x01, L'b', 0x08, L'c', 0x0B, L'd', 0x0C, L'e', 0x0E, L'f', 0x1F, L'g'}),
       "a" + r + "b" + r + "c" + r + "d" + r + "e" + r + "f" + r + "g"},
      {"NUL", Units({L'a', 0x00, L'b'}), "a" + r + "b"},
      {"U+FFFE and U+FFFF", Units({L'x', 0xFFFE, 0xFFFF, L'y'}), "x" + r + r + "y"},
      {"a lone high surrogate", Units({L'x', 0xD83D, L'y'}), "x" + r + "y"},
      {"a lone high surrogate at the end", Units({L'x', 0xD83D}), "x" + r},
      {"a lone low surrogate", Units({L'x', 0xDE00, L'y'}), "x" + r + "y"},
      {"a lone low surrogate first", Units({0xDE00, L'y'}), r + "y"},
      {"a high surrogate before a pair", Units({0xD83D, 0xD83D, 0xDE00}), r + grinning},
      {"a pair stays", Units({0xD83D, 0xDE00}), grinning},
      {"tab, CR and LF stay raw", Units({L'a', L'\t', L'b', L'\r', L'\n', L'c', L'\r', L'd', L'\n', L'e'}),
       "a\tb\r\nc\rd\ne"},
      {"U+FFFD, U+E000 and U+007F stay", Units({0xFFFD, 0xE000, 0x7F}), r + "\xEE\x80\x80\x7F"},
      {"markup is encoded beside them", Units({L'<', 0x01, L'&', 0x1B, L'>'}), "&lt;" + r + "&amp;" + r + "&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeOne(AllFieldsAre(c.value));
    const Lines files = ListFiles(folder, L"*");
    ASSERT_EQ(files.size(), 1u);
    const CollectedFile file = ReadAuditFile(at(files[0]));
    EXPECT_EQ(file.bytes, FileWithAllFields(c.bytes));
    EXPECT_TRUE(file.wellFormed);
    ASSERT_EQ(file.records.size(), 1u);
    std::wstring read = FromUtf8(c.bytes);
    for (const auto& [entity, character] : {std::pair<std::wstring, wchar_t>{L"&lt;", L'<'}, {L"&gt;", L'>'},
                                            {L"&amp;", L'&'}}) {
      for (std::size_t at = read.find(entity); at != std::wstring::npos; at = read.find(entity, at + 1)) {
        read.replace(at, entity.size(), 1, character);
      }
    }
    for (const auto& field : file.records[0].fields) EXPECT_EQ(field.second, read);
    ::DeleteFileW(at(files[0]).c_str());
  }
  for (const auto& line : capture.lines()) ADD_FAILURE() << std::string(line.begin(), line.end());
}

// The save's error code is read from the "n" of its file_error record as the
// record writes it, in signed decimal: every 32-bit code, and nothing past it.
TEST(SavedErrorCode, ReadsEveryThirtyTwoBitCodeAndNothingBeyond) {
  struct Case {
    std::u16string result;
    DWORD code;
  };
  const Case cases[] = {
      {u"<converted_from/><file_error msg=\"There is not enough space on the disk.\" n=\"112\"></file_error>", 112},
      {u"<file_error msg=\"x\" n=\"0\"></file_error>", 0},
      {u"<file_error msg=\"x\" n=\"2147483647\"></file_error>", 0x7FFFFFFFu},
      {u"<file_error msg=\"x\" n=\"-2147024784\"></file_error>", 0x80070070u},
      {u"<file_error msg=\"x\" n=\"-2147483648\"></file_error>", 0x80000000u},
      {u"<file_error msg=\"x\" n=\"4294967295\"></file_error>", 0xFFFFFFFFu},
      {u"<file_error msg=\"x\" n=\"4294967296\"></file_error>", 0},
      {u"<file_error msg=\"x\" n=\"-2147483649\"></file_error>", 0},
      {u"<file_error msg=\"x\" n=\"99999999999999999999\"></file_error>", 0},
      {u"<file_error msg=\"x\" n=\"\"></file_error>", 0},
      {u"<file_error msg=\"x\" n=\"-\"></file_error>", 0},
      {u"<file_error msg=\"x\" n=\"12", 0},
      {u"<write encoding=\"UTF-8\" length=\"10\"></write>", 0},
      {u"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zr::SavedErrorCode(c.result), c.code) << std::string(c.result.begin(), c.result.end());
  }
}

// The C runtime's table of descriptors is full (another part of the host
// holds them all), so no stream can be made over the file's handle: the line
// carries the reason as a Windows error (4, too many open files), and the
// file goes. With descriptors free again, the next record arrives.
TEST_F(AuditWriterTest, AStreamThatCannotBeMadeGivesTheSaveLineWithItsErrorAndLeavesNoFile) {
  useFallbackNames({21, 22});
  std::vector<int> taken;
  {
    const zr::UniqueFileHandle any(::CreateFileW(tree.path(L"descriptors.dat").c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                                                 nullptr));
    ASSERT_TRUE(any.valid());
    const HANDLE self = ::GetCurrentProcess();
    for (;;) {
      HANDLE duplicate = nullptr;
      ASSERT_TRUE(::DuplicateHandle(self, any.get(), self, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(duplicate), _O_WRONLY);
      if (fd == -1) {
        ::CloseHandle(duplicate);
        break;
      }
      taken.push_back(fd);
      ASSERT_LT(taken.size(), 100000u) << "the runtime's table of descriptors has no end";
    }
  }
  writeOne(ExampleAlert());
  for (const int fd : taken) _close(fd);

  EXPECT_EQ(capture.lines(), Lines{L(L"KVR WriteAuditXMLFile save failed 4 " + at(FallbackStem(21) + L".tmp"))});
  EXPECT_TRUE(ListFiles(folder, L"*").empty());
  capture.clear();
  writeOne(ExampleAlert());
  EXPECT_EQ(ReadAlertFile(at(FallbackStem(22) + L".xml")).bytes, kExampleFile);
  EXPECT_TRUE(capture.lines().empty());
}

// The file could not be completed (its flush fails) and someone has made it
// read-only meanwhile, which refuses its removal: the file stays, and the
// line after the save line names it.
std::wstring g_readOnlyPath;
BOOL WINAPI FlushFailingOnAReadOnlyFile(HANDLE) {
  ::SetFileAttributesW(g_readOnlyPath.c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetLastError(ERROR_WRITE_FAULT);
  return FALSE;
}

TEST_F(AuditWriterTest, AFailedRemovalNamesTheFileItLeaves) {
  useFallbackNames({31});
  g_readOnlyPath = at(FallbackStem(31) + L".tmp");
  zr::AuditCalls().flushFile = &FlushFailingOnAReadOnlyFile;
  writeOne(ExampleAlert());
  EXPECT_EQ(capture.lines(), (Lines{L(L"KVR WriteAuditXMLFile save failed 29 " + g_readOnlyPath),
                                    L(L"KVR WriteAuditXMLFile remove failed 5 " + g_readOnlyPath)}));
  EXPECT_EQ(ListFiles(folder, L"*"), Lines{FallbackStem(31) + L".tmp"});
  ::SetFileAttributesW(g_readOnlyPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(g_readOnlyPath.c_str());
}

// Every create and every move names its file relative to the checked
// folder's handle: the seam sees that handle as the root and a bare name,
// never a path, and the same handle for the create and the move.
struct FolderCall {
  HANDLE folder;
  std::wstring name;
  std::wstring folderPath;  // the final path of the folder that handle holds
};
std::vector<FolderCall> g_creates, g_moves;

std::wstring FinalPath(HANDLE handle) {
  wchar_t path[1024] = {};
  const DWORD n = ::GetFinalPathNameByHandleW(handle, path, 1024, 0);
  return n > 0 && n < 1024 ? std::wstring(path, n) : std::wstring();
}

UINT CreateThroughTheFolder(HANDLE folder, LPCWSTR prefix, ACCESS_MASK access, ULONG share, LPWSTR name,
                            HANDLE& file) {
  const UINT number = zr::RealAuditCalls().createTempFile(folder, prefix, access, share, name, file);
  g_creates.push_back({folder, name, FinalPath(folder)});
  return number;
}

DWORD MoveThroughTheFolder(HANDLE file, HANDLE folder, LPCWSTR name) {
  g_moves.push_back({folder, name, FinalPath(folder)});
  return zr::RealAuditCalls().renameFile(file, folder, name);
}

TEST_F(AuditWriterTest, TheCreateAndTheMoveNameTheFileRelativeToTheFoldersHandle) {
  g_creates.clear();
  g_moves.clear();
  zr::AuditCalls().createTempFile = &CreateThroughTheFolder;
  zr::AuditCalls().renameFile = &MoveThroughTheFolder;
  writeOne(ExampleAlert());

  const zr::UniqueFileHandle audit(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(audit.valid());
  const std::wstring auditPath = FinalPath(audit.get());
  ASSERT_FALSE(auditPath.empty());
  ASSERT_EQ(g_creates.size(), 1u);
  ASSERT_EQ(g_moves.size(), 1u);
  const Lines files = ListFiles(folder, L"*");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(g_moves[0].name, files[0]);
  EXPECT_EQ(g_creates[0].name, files[0].substr(0, files[0].size() - 3) + L"tmp");
  for (const FolderCall& call : {g_creates[0], g_moves[0]}) {
    EXPECT_EQ(call.name.find_first_of(L"\\/:"), std::wstring::npos) << "a bare name";
    EXPECT_NE(call.folder, nullptr);
    EXPECT_EQ(call.folderPath, auditPath);
  }
  EXPECT_EQ(g_creates[0].folder, g_moves[0].folder);
  EXPECT_EQ(ReadAlertFile(at(files[0])).bytes, kExampleFile);
}

struct Writer {
  HANDLE start;
  zr::AuditWriteJob* job;
};

DWORD WINAPI StartTogether(LPVOID parameter) {
  auto* writer = static_cast<Writer*>(parameter);
  ::WaitForSingleObject(writer->start, INFINITE);
  return zr::AuditWriterThread(writer->job);
}

// Writers that fall back in the same millisecond (the temporary-name call
// failing, the clock fixed, the generator real) draw apart: each gets a
// name of its own, and none runs out of attempts.
TEST_F(AuditWriterThreadTest, ThirtyTwoWritersFallingBackInTheSameMillisecondGiveThirtyTwoFiles) {
  platform.tempFileNameFails();
  platform.clockIs(1709647629, ExampleLocalTime());
  NamedEvent signal(zr::AuditLogSignal);
  HANDLE start = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(start, nullptr);
  std::vector<Writer> writers;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 32; ++i) writers.push_back({start, job(ExampleAlert(L"S" + std::to_wstring(i)))});
  for (Writer& w : writers) {
    HANDLE t = ::CreateThread(nullptr, 0, &StartTogether, &w, 0, nullptr);
    ASSERT_NE(t, nullptr);
    threads.push_back(t);
  }
  ::SetEvent(start);
  EXPECT_EQ(::WaitForMultipleObjects(32, threads.data(), TRUE, 30000), WAIT_OBJECT_0);
  for (HANDLE t : threads) ::CloseHandle(t);
  ::CloseHandle(start);

  const Lines files = ListFiles(folder, L"*");
  EXPECT_EQ(files.size(), 32u);
  for (const std::wstring& name : files) {
    EXPECT_EQ(name.rfind(L"SOAu20240305140709045", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), L".xml");
    EXPECT_TRUE(ReadAuditFile(at(name)).laidOut) << std::string(name.begin(), name.end());
  }
  EXPECT_TRUE(capture.lines().empty());
}

// Where the audit folder really is cannot be read (the final path of its base
// or of the folder itself, which Wine always gives, fails here through the
// seam): the folder is not used, nothing is written, the line gives the error
// and the folder rather than calling it a link, and the collector's event is
// still set.
int g_finalPathCalls = 0;
int g_failingFinalPathCall = 0;
DWORD g_finalPathError = 0;
DWORD WINAPI FinalPathThatFails(HANDLE file, LPWSTR path, DWORD size, DWORD flags) {
  if (++g_finalPathCalls == g_failingFinalPathCall) {
    ::SetLastError(g_finalPathError);
    return 0;
  }
  return zr::RealAuditCalls().getFinalPathName(file, path, size, flags);
}

TEST_F(AuditWriterThreadTest, AFolderWhoseFinalPathCannotBeReadGetsNoFileAndSaysWhy) {
  struct Case {
    const char* what;
    int failingCall;
    DWORD error;
  };
  const Case cases[] = {
      {"the base's path", 1, ERROR_NOT_SUPPORTED},
      {"the folder's path", 2, ERROR_INVALID_FUNCTION},
  };
  NamedEvent signal(zr::AuditLogSignal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture.clear();
    signal.reset();
    g_finalPathCalls = 0;
    g_failingFinalPathCall = c.failingCall;
    g_finalPathError = c.error;
    zr::AuditCalls().getFinalPathName = &FinalPathThatFails;
    zr::AuditWriterThread(job(ExampleAlert()));
    EXPECT_EQ(capture.lines(), Lines{L(L"KVR WriteAuditXMLFile audit folder unreadable " + std::to_wstring(c.error) +
                                       L" " + folder)});
    EXPECT_TRUE(ListFiles(folder, L"*").empty());
    EXPECT_TRUE(signal.isSet());
  }
}

}  // namespace
