// The audit file writer against a real folder, real files, hard links and the
// real collector event; the clock, GetTempFileNameW and the random draw go
// through the seam only where a test needs an exact name.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "AuditRecord.h"
#include "AuditFile.h"
#include "AuditDocument.h"
#include "AuditWriter.h"
#include "ControlSignals.h"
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

SYSTEMTIME ExampleLocalTime() { return MakeLocalTime(2024, 3, 5, 14, 7, 9, 45); }

std::wstring FallbackStem(int number) { return L"SOAu20240305140709045" + std::to_wstring(number); }

class AuditWriterTest : public ::testing::Test {
 protected:
  AuditWriterTest() {
    tree.enableDebug(L"Debug");
    tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
    folder = tree.path(L"AuditLog");
    ::CreateDirectoryW(folder.c_str(), nullptr);
  }

  void write(zr::AuditRecordList records, const std::wstring& name = L"UDiskOperationAlertRecord") {
    zr::WriteAuditXMLFile(records, name, folder);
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
  std::wstring folder;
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

// What GetTempFileNameW created, and what the writer then did with it.
std::wstring g_createdName;
std::function<void(const std::wstring&)> g_afterCreate;

UINT WINAPI RecordingTempFileName(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name) {
  const UINT result = zr::RealPlatform().getTempFileName(folder, prefix, unique, name);
  g_createdName = result ? name : L"";
  if (result && g_afterCreate) g_afterCreate(name);
  return result;
}

TEST_F(AuditWriterTest, TheSystemsTemporaryNameBecomesTheSameNameEndingInXml) {
  g_afterCreate = nullptr;
  zr::Platform().getTempFileName = &RecordingTempFileName;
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

TEST_F(AuditWriterTest, AReplacedSystemTemporaryFileIsNotWrittenThrough) {
  const std::wstring victim = tree.path(L"victim.dat");
  struct Case {
    const char* what;
    std::function<void(const std::wstring&)> replace;
  };
  const Case cases[] = {
      {"hard link to another file",
       [&](const std::wstring& created) {
         ::DeleteFileW(created.c_str());
         ::CreateHardLinkW(created.c_str(), victim.c_str(), nullptr);
       }},
      {"a file with content", [&](const std::wstring& created) { WriteFileBytes(created, "not empty"); }},
      {"a folder",
       [&](const std::wstring& created) {
         ::DeleteFileW(created.c_str());
         ::CreateDirectoryW(created.c_str(), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(victim, "victim");
    platform.clockIs(1709647629, ExampleLocalTime());
    platform.drawsAre({5});
    g_afterCreate = c.replace;
    zr::Platform().getTempFileName = &RecordingTempFileName;

    writeOne(ExampleAlert());
    g_afterCreate = nullptr;

    EXPECT_EQ(ReadFileBytes(victim), "victim");
    // The record went to an exclusively created name instead.
    EXPECT_EQ(ReadAlertFile(at(FallbackStem(5) + L".xml")).bytes, kExampleFile);
    ::DeleteFileW(at(FallbackStem(5) + L".xml").c_str());
    ::RemoveDirectoryW(g_createdName.c_str());
    ::DeleteFileW(g_createdName.c_str());
    EXPECT_TRUE(ListFiles(folder, L"*").empty());
  }
}

TEST_F(AuditWriterTest, FinalNameOfTheSystemsTemporaryNameTakenMovesToAnotherName) {
  // The collector is behind: the "xml" form of the name is still there.
  g_afterCreate = [](const std::wstring& created) {
    WriteFileBytes(created.substr(0, created.size() - 3) + L"xml", "uncollected");
  };
  zr::Platform().getTempFileName = &RecordingTempFileName;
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

TEST_F(AuditWriterTest, WhenEveryNameIsTakenTheRecordIsDroppedWithTheThreeLines) {
  std::vector<int> draws;
  for (int i = 1; i <= zr::kAuditNameAttempts + 4; ++i) draws.push_back(i);
  useFallbackNames(draws);
  for (int i = 1; i <= zr::kAuditNameAttempts; ++i) WriteFileBytes(at(FallbackStem(i) + L".xml"), "taken");

  writeOne(ExampleAlert());

  const int last = zr::kAuditNameAttempts;
  EXPECT_EQ(capture.lines(), (Lines{L(L"KVR WriteAuditXMLFile other error"),
                                    L(L"KVR " + at(FallbackStem(last) + L".tmp")),
                                    L(L"KVR " + at(FallbackStem(last) + L".xml"))}));
  // No stray temporary file, and every taken file as it was.
  EXPECT_TRUE(ListFiles(folder, L"*.tmp").empty());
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
