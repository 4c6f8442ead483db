// The audit folder as a trust boundary, against real folders and real links
// (Unix symbolic links, which Wine presents as junctions): a link that the
// folder's user could plant below the base gets no file, a link that an
// administrator set up at or above it is followed, and a link swapped in after
// the folder was checked redirects nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "audit/AuditPlatform.h"
#include "audit/AuditWriter.h"
#include "environment/ControlSignals.h"
#include "DebugCapture.h"
#include "ExampleAlert.h"
#include "FolderLink.h"
#include "NamedEvent.h"
#include "PlatformOverride.h"
#include "ProfileRecord.h"
#include "audit/ReporterIdentity.h"
#include "audit/UDiskAlert.h"

namespace {

using namespace zr::test;
using Lines = std::vector<std::wstring>;

// Every file below `folder`, at any depth, as paths relative to it.
Lines FilesBelow(const std::wstring& folder) {
  Lines found;
  std::error_code ignored;
  for (std::filesystem::recursive_directory_iterator it(std::filesystem::path(folder), ignored), end;
       it != end; it.increment(ignored)) {
    if (it->is_regular_file(ignored)) found.push_back(it->path().wstring().substr(folder.size()));
  }
  return found;
}

std::wstring RefusalLine(const std::wstring& folder) {
  return L"KVR WriteAuditXMLFile audit folder refused " + folder + L"\r\n";
}

// A user profile folder under "<drive>:\Users", made and removed as an
// administrator would, and recorded by the system as the profile of the
// test's own account (put back afterwards).
class UserProfile {
 public:
  UserProfile() {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    name_ = L"zrlink" + std::to_wstring(::GetCurrentProcessId());
    path_ = std::wstring(1, system[0]) + L":\\Users\\" + name_;
    record_.pointTo(path_);
  }
  ~UserProfile() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_), ignored);
  }
  UserProfile(const UserProfile&) = delete;
  UserProfile& operator=(const UserProfile&) = delete;

  const std::wstring& name() const { return name_; }
  const std::wstring& path() const { return path_; }
  std::wstring auditFolder() const { return path_ + L"\\AppData\\Local\\Temp\\AuditLog"; }

 private:
  ProfileRecord record_;
  std::wstring name_;
  std::wstring path_;
};

class AuditFolderTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!FolderLinksAvailable()) GTEST_SKIP() << "folder links are made through Wine's Unix side";
    zr::ModuleReporterIdentity() = {};
    tree.enableDebug(L"Debug");
    tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
    tree.makeFolder(L"Config");
    WriteUtf16File(tree.path(L"Config\\QDComm.ini"), L"[Communication]\r\nuser=alice\r\n");
    platform.clockIs(1709647629, MakeLocalTime(2024, 3, 5, 14, 7, 9));
  }
  void TearDown() override { zr::ModuleReporterIdentity() = {}; }

  void useTempPath(const std::wstring& folder) const {
    WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + folder + L"\r\n");
  }
  // One alert through the record builder, its writer finished; the audit
  // folder is resolved anew for it.
  void alert() {
    zr::ModuleReporterIdentity() = {};
    collector.reset();
    capture.clear();
    zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", L"0123456789AB", zr::kActionUnplug);
    ASSERT_TRUE(WaitForAuditWriters());
  }
  // The alert line alone, and one file with the example record in `folder`.
  void expectRecordIn(const std::wstring& folder) const {
    EXPECT_EQ(capture.matching(L"KVR WriteAuditXMLFile").size(), 0u) << capture.lines().back();
    const Lines files = ListFiles(folder, L"*.xml");
    ASSERT_EQ(files.size(), 1u) << "in " << std::string(folder.begin(), folder.end());
    EXPECT_EQ(ReadFileBytes(folder + L"\\" + files[0]), kExampleAuditFile);
    EXPECT_TRUE(collector.isSet());
  }
  void expectRefused(const std::wstring& folder, const std::wstring& target) const {
    EXPECT_EQ(capture.matching(L"KVR WriteAuditXMLFile"), Lines{RefusalLine(folder)});
    EXPECT_EQ(FilesBelow(target), Lines{});
    EXPECT_TRUE(collector.isSet());
  }

  AgentTree tree;
  UserProfile profile;
  FolderLinks links;  // removed before the folders they sit in
  DebugCapture capture;
  PlatformOverride platform;
  NamedEvent collector{zr::AuditLogSignal};
};

TEST_F(AuditFolderTest, ALinkAtTheAuditFolderUnderTempPathIsRefusedAndAPlainFolderAfterwardsGetsItsRecord) {
  tree.makeFolder(L"Temp");
  tree.makeFolder(L"Elsewhere");
  useTempPath(tree.path(L"Temp"));
  const std::wstring folder = tree.path(L"Temp\\AuditLog");
  ASSERT_TRUE(links.make(folder, tree.path(L"Elsewhere")));

  alert();
  expectRefused(folder, tree.path(L"Elsewhere"));

  ASSERT_TRUE(links.remove(folder));
  tree.makeFolder(L"Temp\\AuditLog");
  alert();
  expectRecordIn(folder);
}

TEST_F(AuditFolderTest, ALinkAtOrBelowTheUsersAuditFolderIsRefusedAndPlainFoldersAfterwardsGetTheRecord) {
  // No TempPath: the folder is the user's own, below "<drive>:\Users\<name>".
  platform.threadUserIs(profile.name());
  struct Case {
    const char* what;
    std::wstring linked;  // below the profile
    std::wstring inside;  // what the target holds on the way to the audit folder
  };
  const Case cases[] = {
      {"link at the audit folder", L"AppData\\Local\\Temp\\AuditLog", L""},
      {"link at the temporary folder", L"AppData\\Local\\Temp", L"\\AuditLog"},
      {"link at AppData", L"AppData", L"\\Local\\Temp\\AuditLog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(profile.path()), ignored);
    const std::wstring link = profile.path() + L"\\" + c.linked;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    const std::wstring target = tree.path(L"Target");
    std::filesystem::remove_all(std::filesystem::path(target), ignored);
    std::filesystem::create_directories(std::filesystem::path(target + c.inside));
    ASSERT_TRUE(links.make(link, target));

    alert();
    expectRefused(profile.auditFolder(), target);

    ASSERT_TRUE(links.remove(link));
    std::filesystem::create_directories(std::filesystem::path(profile.auditFolder()));
    alert();
    expectRecordIn(profile.auditFolder());
  }
}

TEST_F(AuditFolderTest, ALinkAtTheBaseIsAnAdministratorsAndIsFollowed) {
  struct Case {
    const char* what;
    std::function<std::wstring(AuditFolderTest&)> arrange;  // gives the folder where the record must arrive
  };
  const Case cases[] = {
      {"TempPath is a link",
       [](AuditFolderTest& t) {
         t.tree.makeFolder(L"RealTemp\\AuditLog");
         EXPECT_TRUE(t.links.make(t.tree.path(L"LinkedTemp"), t.tree.path(L"RealTemp")));
         t.useTempPath(t.tree.path(L"LinkedTemp"));
         return t.tree.path(L"RealTemp\\AuditLog");
       }},
      {"the profile under Users is a link",
       [](AuditFolderTest& t) {
         t.useTempPath(L"");
         t.platform.threadUserIs(t.profile.name());
         t.tree.makeFolder(L"Profile\\AppData\\Local\\Temp\\AuditLog");
         EXPECT_TRUE(t.links.make(t.profile.path(), t.tree.path(L"Profile")));
         return t.tree.path(L"Profile\\AppData\\Local\\Temp\\AuditLog");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring arrives = c.arrange(*this);
    alert();
    expectRecordIn(arrives);
  }
}

// The folder exists with its name in another case than the configured path
// gives it ("auditlog" for "AuditLog"): Windows names are compared without
// regard to case, so its final path is still the base's followed by that
// name, and the record arrives.
TEST_F(AuditFolderTest, AnAuditFolderWhoseNameDiffersOnlyInCaseGetsItsRecord) {
  tree.makeFolder(L"Temp\\auditlog");
  useTempPath(tree.path(L"Temp"));
  alert();
  expectRecordIn(tree.path(L"Temp\\auditlog"));
  EXPECT_EQ(ListFiles(tree.path(L"Temp"), L"*"), Lines{});  // no second folder beside it
}

// A final path that merely starts like the base's is not the base's followed
// by the names between them: a link at the audit folder to a sibling inside
// the base, or to a folder whose name starts like the base's, is refused.
TEST_F(AuditFolderTest, ALinkToAFolderThatOnlyStartsLikeTheExpectedPathIsRefused) {
  struct Case {
    const char* what;
    std::wstring target;
  };
  const Case cases[] = {
      {"a sibling inside the base", L"Temp\\Sibling"},
      {"a folder named like the base and more", L"TempSibling"},
      {"a folder named like the audit folder and more, beside it", L"Temp\\AuditLogOld"},
  };
  tree.makeFolder(L"Temp");
  useTempPath(tree.path(L"Temp"));
  const std::wstring folder = tree.path(L"Temp\\AuditLog");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.makeFolder(c.target);
    ASSERT_TRUE(links.make(folder, tree.path(c.target)));
    alert();
    expectRefused(folder, tree.path(c.target));
    ASSERT_TRUE(links.remove(folder));
  }
}

// A writer held at each of its steps while the checked folder is moved away
// and a link to another folder is put in its place. Every step after the
// check names its file relative to the folder's handle or works through the
// file's own handle, so the link's target never gets a file, and the checked
// folder never gets an empty one: the temporary file is held from its
// exclusive create on, never closed and opened again. Windows then gives the
// complete file its final name in the checked folder; Wine 8 resolves a moved
// folder's handle anew for the rename and fails it, so there the complete
// record stays under its temporary name with the three lines. What both
// share is tested: one complete record in the checked folder, nothing in the
// target, nothing empty anywhere. A file that could not be completed is
// removed through its handle and named by its line; Windows removes it from
// the checked folder, while Wine 8 removes an open file by the path it was
// opened by, which now leads through the link, so there it stays in the
// checked folder; both leave the target alone.
std::function<void()> g_swap;

UINT SwapBeforeTheCreate(HANDLE folder, LPCWSTR prefix, ACCESS_MASK access, ULONG share, LPWSTR name,
                         HANDLE& file) {
  g_swap();
  return zr::RealAuditCalls().createTempFile(folder, prefix, access, share, name, file);
}
UINT SwapAfterTheCreate(HANDLE folder, LPCWSTR prefix, ACCESS_MASK access, ULONG share, LPWSTR name, HANDLE& file) {
  const UINT number = zr::RealAuditCalls().createTempFile(folder, prefix, access, share, name, file);
  g_swap();
  return number;
}
BOOL WINAPI SwapBeforeTheMove(HANDLE file) {
  g_swap();
  return zr::RealAuditCalls().flushFile(file);
}
BOOL WINAPI SwapBeforeTheRemoval(HANDLE) {
  g_swap();
  ::SetLastError(ERROR_WRITE_FAULT);
  return FALSE;
}

TEST_F(AuditFolderTest, AFolderSwappedForALinkWhileTheWriterIsHeldRedirectsNothing) {
  struct Case {
    const char* what;
    std::function<void(zr::AuditPlatform&)> hold;
    bool completes;
  };
  const Case cases[] = {
      {"before the create", [](zr::AuditPlatform& calls) { calls.createTempFile = &SwapBeforeTheCreate; }, true},
      {"after the create, before the write",
       [](zr::AuditPlatform& calls) { calls.createTempFile = &SwapAfterTheCreate; }, true},
      {"before the move", [](zr::AuditPlatform& calls) { calls.flushFile = &SwapBeforeTheMove; }, true},
      {"before the removal of an incomplete file",
       [](zr::AuditPlatform& calls) { calls.flushFile = &SwapBeforeTheRemoval; }, false},
  };
  const std::wstring folder = tree.path(L"Temp\\AuditLog");
  const std::wstring moved = tree.path(L"Temp\\Checked");
  const std::wstring elsewhere = tree.path(L"Elsewhere");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(tree.path(L"Temp")), ignored);
    std::filesystem::remove_all(std::filesystem::path(elsewhere), ignored);
    tree.makeFolder(L"Temp\\AuditLog");
    tree.makeFolder(L"Elsewhere");
    g_swap = [&] {
      ASSERT_TRUE(::MoveFileW(folder.c_str(), moved.c_str()));
      ASSERT_TRUE(links.make(folder, elsewhere));
    };
    zr::AuditCalls() = zr::RealAuditCalls();
    platform.clockIs(1709647629, MakeLocalTime(2024, 3, 5, 14, 7, 9));
    c.hold(zr::AuditCalls());
    capture.clear();
    collector.reset();

    auto* job = new zr::AuditWriteJob;
    job->recordName = L"UDiskOperationAlertRecord";
    job->auditFolder = folder;
    job->auditBase = tree.path(L"Temp");
    auto record = std::make_unique<zr::AuditRecord>();
    for (const auto& field : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"Time", L"20240305140709"}, {L"User", L"alice"}, {L"VID", L"VID_1234"}, {L"PID", L"PID_ABCD"},
             {L"SerialNumber", L"0123456789AB"}, {L"Actions", L"拔出"}}) {
      record->Add(field.first, field.second);
    }
    job->records.push_back(std::move(record));
    zr::AuditWriterThread(job);

    EXPECT_EQ(FilesBelow(elsewhere), Lines{});
    int records = 0;
    for (const std::wstring& name : ListFiles(moved, L"*")) {
      const std::string bytes = ReadFileBytes(moved + L"\\" + name);
      EXPECT_FALSE(bytes.empty()) << "an empty file left: " << std::string(name.begin(), name.end());
      if (bytes == kExampleAuditFile) ++records;
    }
    if (c.completes) {
      EXPECT_EQ(records, 1);
    } else {
      EXPECT_EQ(capture.matching(L"KVR WriteAuditXMLFile save failed 29 " + folder + L"\\").size(), 1u);
    }
    EXPECT_TRUE(collector.isSet());
    ASSERT_TRUE(links.remove(folder));
  }
}

}  // namespace
