// UDiskOperationAlertRecord.xsd with libxml2's validator, against every alert
// file the Windows tests collected from the module (kept in the Windows
// tree's "audit-samples" folder, one subfolder per test program), against
// documents that the audit document builder makes here from records, and
// against broken records, which it must refuse.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AlertRecordForm.h"
#include "audit/AuditDocument.h"
#include "AuditSchema.h"
#include "xml/TextFile.h"
#include "xml/XmlDoc.h"

namespace {

using zr::schema::AuditSchema;

// The schema is parsed on the first call and shared by all the tests. If the constructor throws,
// the static stays uninitialised and the next call tries again, so each test that needs the schema
// reports the failure itself.
const AuditSchema& Schema() {
  static const AuditSchema schema(std::string(ZR_SOURCE_DIR) + "/UDiskOperationAlertRecord.xsd");
  return schema;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder that cannot be opened gives an empty list, the same as an empty folder. The order is
// whatever readdir returns, so callers must not depend on it.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Binary mode keeps the CR LF pairs that BrokenFilesAreRefused searches for. A file that cannot be
// opened reads as empty, which the schema check then reports as a bad document.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empty items are dropped, so "a,,b," gives "a" and "b", and an empty list gives nothing to check.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// Works in two passes: the configured producers must each have left at least one file, then every
// folder actually present is validated, including those of producers that are not on the list.
TEST(AuditSchemaTest, EveryAlertFileTheWindowsTestsCollectedIsValid) {
  const std::string tree = ZR_WINDOWS_TREE;
  // The Windows tests run before the native ones in the test command; a
  // tree whose tests never ran has nothing to show.
  if (!IsFile(tree + "/Testing/Temporary/LastTest.log")) {
    GTEST_SKIP() << "the Windows tests have not run in " << tree;
  }
  const std::string samples = tree + "/audit-samples";
  std::size_t validated = 0;
  for (const std::string& producer : Split(ZR_ALERT_SAMPLE_PRODUCERS)) {
    SCOPED_TRACE(producer);
    const std::string folder = samples + "/" + producer;
    // A missing folder ends the test here, while an empty one only records a failure and lets the
    // other producers be checked.
    ASSERT_TRUE(IsFolder(folder)) << "no alert files kept by " << producer << " in " << folder;
    EXPECT_FALSE(Entries(folder).empty()) << producer << " kept no alert file";
  }
  for (const std::string& producer : Entries(samples)) {
    for (const std::string& name : Entries(samples + "/" + producer)) {
      const std::string path = samples + "/" + producer + "/" + name;
      EXPECT_EQ(Schema().Problems(Bytes(path)), "") << path;
      ++validated;
    }
  }
  std::printf("validated %zu distinct alert files from %s\n", validated, samples.c_str());
}

using Fields = std::vector<std::pair<std::wstring, std::wstring>>;

// The valid baseline that the other records are derived from. Its Time reads as 2024-03-05
// 14:07:09, and the edits in BrokenFilesAreRefused search for these exact values, so a change here
// has to be made there too.
Fields ExampleFields() {
  return {{L"Time", L"20240305140709"}, {L"User", L"alice"},        {L"VID", L"VID_1234"},
          {L"PID", L"PID_ABCD"},        {L"SerialNumber", L"0123456789AB"}, {L"Actions", L"拔出"}};
}

// Takes the fields by value, so the caller's list stays as it was and calls can be nested to
// change two fields. A name that matches nothing changes nothing, which would turn a case into the
// plain example.
Fields With(Fields fields, const std::wstring& name, const std::wstring& value) {
  for (auto& field : fields) {
    if (field.first == name) field.second = value;
  }
  return fields;
}

Fields Without(Fields fields, const std::wstring& name) {
  Fields kept;
  for (const auto& field : fields) {
    if (field.first != name) kept.push_back(field);
  }
  return kept;
}

// The file the writer would save for these records: built by the audit
// document builder and saved by the library's text file output.
std::string AuditFileOf(const std::vector<Fields>& records, const std::wstring& recordName) {
  // Besides returning the bytes, this helper compares two verdicts on every call: IsAlertFile
  // judges the records and the schema judges the saved file. Valid and broken cases therefore both
  // test that the two agree.
  zr::AuditRecordList list;
  for (const Fields& fields : records) {
    auto record = std::make_unique<zr::AuditRecord>();
    for (const auto& [name, value] : fields) record->Add(name, value);
    list.push_back(std::move(record));
  }
  zr::xml::XmlDoc doc;
  zr::BuildAuditDocument(doc, list, recordName);
  // The process ID keeps test programs that run at the same time from overwriting each other's
  // file. Within one process the name is reused, which works because each call removes the file
  // before it returns.
  const std::string path = "/tmp/zr-schema-test-" + std::to_string(::getpid()) + ".xml";
  const zr::xml::XmlString name(path.begin(), path.end());
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a string.
  EXPECT_TRUE(zr::xml::SaveTextFile(name, doc.text, &doc.result, &doc.docFlags));
  const std::string bytes = Bytes(path);
  std::remove(path.c_str());
  // The independent statement of the form must agree with the schema file.
  EXPECT_EQ(zr::schema::IsAlertFile(list, recordName), Schema().Problems(bytes).empty()) << bytes;
  return bytes;
}

TEST(AuditSchemaTest, RecordsAsTheModuleMakesThemAreValid) {
  struct Case {
    const char* what;
    Fields fields;
  };
  // Together with the broken cases these mark the limits of each field. After the VID marker zero
  // to four characters pass: "VID_", "VID_12" and "VID_1234" are accepted, "VID_12345" is not. PID
  // may be empty but VID may not. A backslash passes among the four characters of VID, yet is
  // refused in the serial number.
  const Case cases[] = {
      {"the example", ExampleFields()},
      {"empty serial number", With(ExampleFields(), L"SerialNumber", L"")},
      {"no PID in the instance ID", With(ExampleFields(), L"PID", L"")},
      {"an ID that ends inside the vendor ID", With(With(ExampleFields(), L"VID", L"VID_12"), L"PID", L"")},
      {"only the marker left", With(With(ExampleFields(), L"VID", L"VID_"), L"PID", L"")},
      {"marker characters in the parts", With(With(ExampleFields(), L"VID", L"VID_12&4"), L"PID", L"PID_<B>")},
      {"a backslash among the four", With(ExampleFields(), L"VID", L"VID_1\\23")},
      {"an interface serial", With(ExampleFields(), L"SerialNumber", L"7&1A2B3E&0&0000")},
      {"markup in the user", With(ExampleFields(), L"User", L"<a&b>\"'")},
      {"empty user", With(ExampleFields(), L"User", L"")},
      {"the clock could not be converted", With(ExampleFields(), L"Time", L"19000100000000")},
      {"the last second of a year", With(ExampleFields(), L"Time", L"20241231235959")},
      {"an action passed through", With(ExampleFields(), L"Actions", L"插入 <&>")},
      {"characters beyond the BMP", With(ExampleFields(), L"User", L"\U00020000\U0001F600")},
      // Written as U+FFFD, so that the file stays XML.
      {"control characters in the user",
       With(ExampleFields(), L"User", std::wstring(L"a") + L'\x01' + L'\x1F' + L"b")},
      {"U+FFFE and U+FFFF in the action", With(ExampleFields(), L"Actions", std::wstring(1, L'\xFFFE') + L'\xFFFF')},
      {"line breaks and a tab in the user", With(ExampleFields(), L"User", L"a\r\nb\rc\nd\te")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = AuditFileOf({c.fields}, L"UDiskOperationAlertRecord");
    // AuditFileOf only shows that the two checks agree, and they could agree on a refusal; this
    // fixes the verdict as acceptance.
    EXPECT_EQ(Schema().Problems(file), "") << file;
  }
}

TEST(AuditSchemaTest, BrokenRecordsAreRefused) {
  // Holds whole record lists and the record name, unlike the struct in the valid test, because
  // some cases change the number of records or the name instead of a field.
  struct Case {
    const char* what;
    std::vector<Fields> records;
    std::wstring recordName;
  };
  const std::wstring alert = L"UDiskOperationAlertRecord";
  // The values are chosen so that one rule at a time is broken. "20240305-14070" still has 14
  // characters, so a length check alone would let it through. "20241305140709" is all digits and
  // fails only on its month. The full-width digits matter because \d in an XSD pattern matches any
  // Unicode decimal digit, not just 0 to 9.
  const Case cases[] = {
      {"another record name", {ExampleFields()}, L"UDiskOperationRecord"},
      {"no record", {}, alert},
      {"two records", {ExampleFields(), ExampleFields()}, alert},
      {"a field missing", {Without(ExampleFields(), L"User")}, alert},
      {"a seventh field", {[] { Fields f = ExampleFields(); f.push_back({L"Drive", L"E"}); return f; }()}, alert},
      {"a field renamed", {[] { Fields f = Without(ExampleFields(), L"PID"); f.push_back({L"Pid", L"PID_ABCD"}); return f; }()}, alert},
      {"time of 13 digits", {With(ExampleFields(), L"Time", L"2024030514070")}, alert},
      {"time of 15 digits", {With(ExampleFields(), L"Time", L"202403051407090")}, alert},
      {"time with a separator", {With(ExampleFields(), L"Time", L"20240305-14070")}, alert},
      {"month 13", {With(ExampleFields(), L"Time", L"20241305140709")}, alert},
      {"day 00", {With(ExampleFields(), L"Time", L"20240300140709")}, alert},
      {"hour 24", {With(ExampleFields(), L"Time", L"20240305240709")}, alert},
      {"full-width digits", {With(ExampleFields(), L"Time", L"２０２４０３０５１４０７０９")}, alert},
      {"empty time", {With(ExampleFields(), L"Time", L"")}, alert},
      {"vendor ID without its marker", {With(ExampleFields(), L"VID", L"1234")}, alert},
      {"vendor ID in lower case", {With(ExampleFields(), L"VID", L"vid_1234")}, alert},
      {"lower-case letter in the vendor ID", {With(ExampleFields(), L"VID", L"VID_12ab")}, alert},
      {"five characters after the marker", {With(ExampleFields(), L"VID", L"VID_12345")}, alert},
      {"empty vendor ID", {With(ExampleFields(), L"VID", L"")}, alert},
      {"product ID without its marker", {With(ExampleFields(), L"PID", L"ABCD")}, alert},
      {"product ID with the vendor's marker", {With(ExampleFields(), L"PID", L"VID_ABCD")}, alert},
      {"product ID too long", {With(ExampleFields(), L"PID", L"PID_ABCDE")}, alert},
      {"backslash in the serial number", {With(ExampleFields(), L"SerialNumber", L"USB\\0123")}, alert},
      {"lower case in the serial number", {With(ExampleFields(), L"SerialNumber", L"0123456789ab")}, alert},
  };
  // If the unchanged example were refused, every case below would pass for the wrong reason, so
  // the test stops here in that event.
  ASSERT_EQ(Schema().Problems(AuditFileOf({ExampleFields()}, alert)), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(Schema().Problems(AuditFileOf(c.records, c.recordName)), "");
  }
}

// What no builder makes but a file may hold: the schema refuses each.
TEST(AuditSchemaTest, BrokenFilesAreRefused) {
  const std::string example = AuditFileOf({ExampleFields()}, L"UDiskOperationAlertRecord");
  // The example with each (from, to) replaced once.
  auto replaced = [&](std::vector<std::pair<std::string, std::string>> edits) {
    std::string text = example;
    // Edits run in order on the same text and each changes the first match only, so a later edit
    // sees the result of the earlier ones.
    for (const auto& [from, to] : edits) {
      const std::size_t at = text.find(from);
      // A search text that is missing is reported, since the case would otherwise test the
      // unbroken example. The guard below also keeps replace from throwing on npos.
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
  };
  struct Case {
    const char* what;
    std::string file;
  };
  // Swapping the fields relies on the writer putting CR LF and no indentation between them. The
  // default xmlns moves the root and its children into another namespace, so their names no longer
  // match although the tags look the same. Half of the example lacks the closing root tag, so it
  // fails in the parser before the schema is consulted.
  const Case cases[] = {
      {"another root", replaced({{"<Records>", "<Record>"}, {"</Records>", "</Record>"}})},
      {"fields out of order", replaced({{"<PID>PID_ABCD</PID>\r\n<SerialNumber>0123456789AB</SerialNumber>",
                                         "<SerialNumber>0123456789AB</SerialNumber>\r\n<PID>PID_ABCD</PID>"}})},
      {"an attribute on the record",
       replaced({{"<UDiskOperationAlertRecord>", "<UDiskOperationAlertRecord id=\"1\">"}})},
      {"text beside the fields", replaced({{"<PID>", "x<PID>"}})},
      {"an element inside a field", replaced({{"<User>alice</User>", "<User><Name>alice</Name></User>"}})},
      {"a namespace", replaced({{"<Records>", "<Records xmlns=\"urn:x\">"}})},
      {"cut short", example.substr(0, example.size() / 2)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(Schema().Problems(c.file), "") << c.file;
  }
}

}  // namespace
