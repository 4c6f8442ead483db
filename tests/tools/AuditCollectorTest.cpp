// The collector role: each "*.xml" file read back with the module's XML
// library, shown, checked and taken away; files that fail the check kept
// under "rejected"; ".tmp" files that stay behind reported.
#include <gtest/gtest.h>

#include "tools/AuditCollector.h"
#include "tools/AuditFileBytes.h"
#include "ToolTestFolder.h"

namespace {

using namespace zr::tools;
using zr::tools::test::ToolTestFolder;

// One alert as the module writes it: UTF-8 without mark, CR LF, field order.
std::string AlertFile(const std::string& fields) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Records>\r\n<UDiskOperationAlertRecord>\r\n" + fields +
         "</UDiskOperationAlertRecord>\r\n</Records>\r\n";
}

// The Actions bytes are the UTF-8 form of 拔出, and the serial number holds an encoded ampersand, so
// reading this record back tests decoding and not just copying. Its Time has the 14 digits that
// the record check asks for.
const std::string kWholeFields =
    "<Actions>\xE6\x8B\x94\xE5\x87\xBA</Actions>\r\n<PID>PID_ABCD</PID>\r\n"
    "<SerialNumber>6&amp;2F1C0A&amp;0</SerialNumber>\r\n<Time>20240305140709</Time>\r\n<User>alice</User>\r\n"
    "<VID>VID_1234</VID>\r\n";

// Members are made in the order they are declared, so folder and console must stay above
// collector, which is built from both and is destroyed before them.
struct CollectorFixture : ::testing::Test {
  ToolTestFolder folder;
  Console console{nullptr, ColourChoice::kNever, true};
  AuditCollector collector{console, folder.path()};
};

TEST_F(CollectorFixture, TakesAWholeRecordFieldByField) {
  folder.write(L"tmp8A3C.xml", AlertFile(kWholeFields));
  const std::vector<AuditFileReport> reports = collector.Sweep();
  ASSERT_EQ(reports.size(), 1u);
  const AuditFileReport& report = reports[0];
  EXPECT_TRUE(report.accepted()) << ToUtf8(report.problem);
  EXPECT_TRUE(report.wellFormed && report.complete);
  ASSERT_EQ(report.records.size(), 1u);
  EXPECT_EQ(report.records[0].first, L"UDiskOperationAlertRecord");
  // Comparing whole vectors checks names, values and order at once, and also that no further field
  // was read. The serial number is expected with a plain ampersand.
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"Actions", L"拔出"},      {L"PID", L"PID_ABCD"}, {L"SerialNumber", L"6&2F1C0A&0"},
      {L"Time", L"20240305140709"}, {L"User", L"alice"},   {L"VID", L"VID_1234"}};
  EXPECT_EQ(report.records[0].second, expected);
  EXPECT_FALSE(FileExists(folder.path(L"tmp8A3C.xml"))) << "a collected file is taken away";
  // The rejected folder is not made in advance: after a sweep that accepted its one file it does
  // not exist.
  EXPECT_FALSE(FolderExists(collector.rejectedFolder()));
  EXPECT_EQ(collector.counts().collected, 1);
  EXPECT_EQ(collector.counts().rejected, 0);
  const std::wstring shown = console.captured();
  EXPECT_NE(shown.find(L"tmp8A3C.xml: well-formed, complete"), std::wstring::npos);
  EXPECT_NE(shown.find(L"SerialNumber  6&2F1C0A&0"), std::wstring::npos);
  // Values line up at column 14 of the output: SerialNumber has 12 letters and two blanks, Actions
  // 7 letters and seven blanks.
  EXPECT_NE(shown.find(L"Actions       拔出"), std::wstring::npos);
}

// A field counts as present when its element is there, even with nothing in it. Here PID,
// SerialNumber and User are empty and the record is still accepted, while the MissingUser case,
// which has no User element at all, is incomplete.
TEST_F(CollectorFixture, EmptyValuesAreComplete) {
  folder.write(L"tmp1.xml", AlertFile("<Actions>x</Actions>\r\n<PID></PID>\r\n<SerialNumber></SerialNumber>\r\n"
                                      "<Time>20250101000005</Time>\r\n<User></User>\r\n<VID>VID_1234</VID>\r\n"));
  const std::vector<AuditFileReport> reports = collector.Sweep();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].accepted()) << ToUtf8(reports[0].problem);
}

// One file that must be rejected. The name also becomes the last part of the test's name, so it
// must be unique within its table and made of letters, digits or underscores.
struct BadFile {
  const char* name;
  std::string bytes;
  // A part of the expected problem text, searched for and not compared whole, so a case may give
  // just its beginning.
  const wchar_t* problem;
};

class CollectorRejects : public ::testing::TestWithParam<BadFile> {};

// Runs once for each row of both tables below. A rejected file is moved, not copied: it must be
// gone from the audit folder and be found under the same name in the rejected one. It adds to the
// rejected count alone.
TEST_P(CollectorRejects, KeepsTheFileUnderRejected) {
  ToolTestFolder folder;
  Console console(nullptr, ColourChoice::kNever, true);
  AuditCollector collector(console, folder.path());
  folder.write(L"tmpBAD.xml", GetParam().bytes);
  const std::vector<AuditFileReport> reports = collector.Sweep();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].accepted());
  EXPECT_NE(reports[0].problem.find(GetParam().problem), std::wstring::npos) << ToUtf8(reports[0].problem);
  EXPECT_FALSE(FileExists(folder.path(L"tmpBAD.xml")));
  EXPECT_TRUE(FileExists(collector.rejectedFolder() + L"\\tmpBAD.xml"));
  EXPECT_EQ(collector.counts().rejected, 1);
  EXPECT_EQ(collector.counts().collected, 0);
  EXPECT_NE(console.captured().find(L"WARNING"), std::wstring::npos);
  // One rejected file gives one warning.
  EXPECT_EQ(console.warnings(), 1);
}

// The rows use kWholeFields, which must therefore stand above this table: such objects of one
// source file are initialised from top to bottom. FieldTwice and UnknownField append a seventh
// field to the six whole ones, so the extra field is the one thing wrong. NoRecord is well-formed
// and fails as incomplete, whereas the zero bytes of Empty are not XML at all.
const BadFile kBadFiles[] = {
    {"MissingUser", AlertFile("<Actions>a</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>s</SerialNumber>\r\n"
                              "<Time>20240305140709</Time>\r\n<VID>VID_1</VID>\r\n"),
     L"incomplete: no field \"User\""},
    {"UnclosedRecord", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Records>\r\n<UDiskOperationAlertRecord>\r\n"
                       "<Actions>a</Actions>\r\n</Records>\r\n",
     L"not well-formed"},
    {"Empty", "", L"not well-formed"},
    {"NoRecord", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Records></Records>\r\n", L"incomplete: no record"},
    {"TimeNotDigits", AlertFile("<Actions>a</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>s</SerialNumber>\r\n"
                                "<Time>2024-03-05</Time>\r\n<User>u</User>\r\n<VID>VID_1</VID>\r\n"),
     L"a Time that is not 14 digits"},
    {"FieldTwice", AlertFile(kWholeFields + "<VID>VID_9</VID>\r\n"), L"the field \"VID\" twice"},
    {"UnknownField", AlertFile(kWholeFields + "<Colour>red</Colour>\r\n"), L"an unknown field \"Colour\""},
};

// The lambda gives each test its row's name in place of a number, so a failure shows which file
// was meant.
INSTANTIATE_TEST_SUITE_P(Cases, CollectorRejects, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that the XML library reads back as a whole record, field for field,
// and whose bytes are still not what the module must write: only the byte
// verdict, taken apart from the library, can see these.
const BadFile kBadBytes[] = {
    {"ByteOrderMark", "\xEF\xBB\xBF" + AlertFile(kWholeFields), L"bytes: a byte-order mark before line 1"},
    {"LineFeedsOnly",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Records>\n<UDiskOperationAlertRecord>\n<Actions>a</Actions>\n"
     "<PID>p</PID>\n<SerialNumber>s</SerialNumber>\n<Time>20240305140709</Time>\n<User>u</User>\n<VID>VID_1</VID>\n"
     "</UDiskOperationAlertRecord>\n</Records>\n",
     L"bytes: line 1 is ended by a lone CR or LF, not CR LF"},
    {"LastLineUnended", AlertFile(kWholeFields).substr(0, AlertFile(kWholeFields).size() - 2),
     L"bytes: line 11 is not ended by CR LF"},
    {"FieldsOutOfOrder",
     AlertFile("<PID>PID_ABCD</PID>\r\n<Actions>a</Actions>\r\n<SerialNumber>s</SerialNumber>\r\n"
               "<Time>20240305140709</Time>\r\n<User>u</User>\r\n<VID>VID_1</VID>\r\n"),
     L"bytes: line 4 is not <Actions>…</Actions>"},
    {"Indented", AlertFile("  <Actions>a</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>s</SerialNumber>\r\n"
                           "<Time>20240305140709</Time>\r\n<User>u</User>\r\n<VID>VID_1</VID>\r\n"),
     L"bytes: line 4 is not <Actions>"},
    {"BlankLineAtTheEnd", AlertFile(kWholeFields) + "\r\n", L"bytes: line 12: bytes after </Records>"},
    {"LineBreakForAFieldsEnd",
     AlertFile("<Actions>a</Actions>\r\n<PID>p</PID>\n<SerialNumber>s</SerialNumber>\r\n"
               "<Time>20240305140709</Time>\r\n<User>u</User>\r\n<VID>VID_1</VID>\r\n"),
     L"bytes: line 5 is ended by a lone CR or LF, not CR LF"},
    {"ControlCharacterInAValue",
     AlertFile("<Actions>a</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>s</SerialNumber>\r\n"
               "<Time>20240305140709</Time>\r\n<User>a\x01z</User>\r\n<VID>VID_1</VID>\r\n"),
     L"bytes: line 8: a character XML does not allow (U+0001) in the value"},
    {"NonCharacterInAValue",
     AlertFile("<Actions>a</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>s</SerialNumber>\r\n"
               "<Time>20240305140709</Time>\r\n<User>a\xEF\xBF\xBFz</User>\r\n<VID>VID_1</VID>\r\n"),
     L"bytes: line 8: a character XML does not allow (U+FFFF) in the value"},
    {"QuoteEntity",
     AlertFile("<Actions>a</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>6&quot;2</SerialNumber>\r\n"
               "<Time>20240305140709</Time>\r\n<User>u</User>\r\n<VID>VID_1</VID>\r\n"),
     L"bytes: line 6: an '&' that starts none of &lt; &amp; &gt;"},
    {"GreaterThanUnencoded",
     AlertFile("<Actions>a</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>a>b</SerialNumber>\r\n"
               "<Time>20240305140709</Time>\r\n<User>u</User>\r\n<VID>VID_1</VID>\r\n"),
     L"bytes: line 6: an unencoded '>' in the value"},
    {"NotUtf8",
     AlertFile("<Actions>\xB0\xCE\xB3\xF6</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>s</SerialNumber>\r\n"
               "<Time>20240305140709</Time>\r\n<User>u</User>\r\n<VID>VID_1</VID>\r\n"),
     L"bytes: not UTF-8"},
    {"LowerCaseEncodingName",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Records>\r\n<UDiskOperationAlertRecord>\r\n" + kWholeFields +
         "</UDiskOperationAlertRecord>\r\n</Records>\r\n",
     L"bytes: line 1 is not <?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, CollectorRejects, ::testing::ValuesIn(kBadBytes),
                         [](const auto& info) { return std::string(info.param.name); });

// The library's verdict alone would let these through: it reads them whole.
TEST(AuditFileBytesVerdict, TheLibraryAloneWouldAcceptTheseFiles) {
  for (const BadFile& file : kBadBytes) {
    // This row is left out because its value is not valid UTF-8, its first byte being one that
    // cannot start a character. The test makes no claim about how the library reads such a file.
    if (std::string(file.name) == "NotUtf8") continue;
    // A new folder for each row lets them all use the same file name.
    ToolTestFolder folder;
    const AuditFileReport report = InspectAuditFile(folder.write(L"tmp1.xml", file.bytes));
    EXPECT_TRUE(report.wellFormed && report.complete) << file.name << ": " << ToUtf8(report.problem);
    // The report holds the two verdicts apart: the library's in wellFormed and complete, the byte
    // check's in bytesSound. A new row in kBadBytes must pass the first and fail the second, or be
    // skipped above.
    EXPECT_FALSE(report.bytesSound) << file.name;
  }
}

TEST(AuditFileBytesVerdict, ReadsTheFieldsOfAWholeRecord) {
  AuditFields fields;
  EXPECT_EQ(AuditBytesProblem(AlertFile(kWholeFields), fields), L"");
  const AuditFields expected = {{L"Actions", L"拔出"},         {L"PID", L"PID_ABCD"}, {L"SerialNumber", L"6&2F1C0A&0"},
                                {L"Time", L"20240305140709"}, {L"User", L"alice"},   {L"VID", L"VID_1234"}};
  EXPECT_EQ(fields, expected);
  // A Time of one digit passes here: the byte check looks at the form of the file, and the rule of
  // 14 digits comes from the record check, as the TimeNotDigits case shows.
  EXPECT_EQ(AuditBytesProblem(AlertFile("<Actions>&lt;&gt;&amp;</Actions>\r\n<PID></PID>\r\n<SerialNumber>  </"
                                        "SerialNumber>\r\n<Time>1</Time>\r\n<User></User>\r\n<VID>V</VID>\r\n"),
                              fields),
            L"");
  // fields still held the first record before this call. Finding the new value at index 0 shows
  // that the call replaces the old fields and does not append to them.
  EXPECT_EQ(fields[0].second, L"<>&");
  EXPECT_EQ(fields[2].second, L"  ") << "blanks are content";
}

// The element writer leaves tab, CR and LF in a value as they are, so a value
// may span lines: the verdict follows the record's structure, not its line
// ends, and the lines it names count the value's own.
TEST(AuditFileBytesVerdict, LineBreaksInsideAValueAreContent) {
  const std::string file =
      AlertFile("<Actions>a</Actions>\r\n<PID>p</PID>\r\n<SerialNumber>AB\r\nCD\rEF\nGH\tIJ</SerialNumber>\r\n"
                "<Time>20240305140709</Time>\r\n<User>\r\n</User>\r\n<VID>VID_1</VID>\r\n");
  AuditFields fields;
  EXPECT_EQ(AuditBytesProblem(file, fields), L"");
  ASSERT_EQ(fields.size(), 6u);
  // The value keeps its CR LF, lone CR, lone LF and tab just as they are in the file; the byte
  // check does not turn line breaks into LF as XML parsers do.
  EXPECT_EQ(fields[2].second, L"AB\r\nCD\rEF\nGH\tIJ");
  EXPECT_EQ(fields[4].second, L"\r\n");
  // The collector takes it whole: the library reads what the bytes say.
  ToolTestFolder folder;
  const AuditFileReport report = InspectAuditFile(folder.write(L"tmp1.xml", file));
  EXPECT_TRUE(report.accepted()) << ToUtf8(report.problem);
  // A problem after the value is placed on the file's own line.
  std::string late = file;
  // Only the opening tag is changed, so the check must have found its way past the serial number's
  // line breaks to notice it.
  late.replace(late.find("<Time>"), 6, "<Tim>");
  EXPECT_EQ(AuditBytesProblem(late, fields), L"line 9 is not <Time>…</Time>");
}

// --keep-files: every file taken is copied first, byte for byte, the
// rejected ones too; a name taken already gets a prefix.
TEST_F(CollectorFixture, KeepsACopyOfEveryFileTaken) {
  ToolTestFolder kept;
  const std::wstring keep = kept.path(L"kept");
  // Must be set before the sweep whose files are to be copied. The test does not make the kept
  // folder itself.
  collector.KeepFilesIn(keep);
  const std::string whole = AlertFile(kWholeFields);
  const std::string broken = "<Records><UDiskOperationAlertRecord>";
  folder.write(L"tmpA1.xml", whole);
  folder.write(L"tmpB2.xml", broken);
  collector.Sweep();
  // The same name comes back with two more bytes, so the two copies can be told apart. Those bytes
  // after the last line also make this file a rejected one, and it is copied all the same.
  folder.write(L"tmpA1.xml", whole + "\r\n");
  collector.Sweep();
  // Two files from the first sweep and one from the second.
  EXPECT_EQ(collector.counts().kept, 3);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(keep + L"\\tmpA1.xml", bytes));
  EXPECT_EQ(bytes, whole);
  ASSERT_TRUE(ReadFileBytes(keep + L"\\tmpB2.xml", bytes));
  EXPECT_EQ(bytes, broken);
  // The first copy keeps its plain name and the later one gets the prefix, so nothing is
  // overwritten.
  ASSERT_TRUE(ReadFileBytes(keep + L"\\1-tmpA1.xml", bytes));
  EXPECT_EQ(bytes, whole + "\r\n");
  EXPECT_FALSE(FileExists(folder.path(L"tmpA1.xml")));
  // Copying does not change what happens to the originals: accepted ones still go, and rejected
  // ones still move.
  EXPECT_TRUE(FileExists(collector.rejectedFolder() + L"\\tmpB2.xml"));
}

// A fixed clock: the record's Time must be that instant.
TEST_F(CollectorFixture, HoldsTheTimeToAFixedClock) {
  // The record is whole and its Time has 14 digits, so the comparison with the expected clock is
  // the one thing that can reject it. The expected time must be set before the sweep.
  collector.ExpectTime(L"20400229120000");
  folder.write(L"tmp1.xml", AlertFile(kWholeFields));
  const std::vector<AuditFileReport> reports = collector.Sweep();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].problem.find(L"a Time of 20240305140709 where the module's clock says 20400229120000"),
            std::wstring::npos)
      << ToUtf8(reports[0].problem);
}

TEST_F(CollectorFixture, TakesEveryFileOfTheFolderAndKeepsRejectsApart) {
  folder.write(L"a.xml", AlertFile(kWholeFields));
  folder.write(L"b.xml", "<Records><UDiskOperationAlertRecord>");
  folder.write(L"c.xml", AlertFile(kWholeFields));
  folder.write(L"notes.txt", "not an audit file");
  // Four files lie in the folder and three are reported: the text file is passed over, neither
  // counted nor removed. The unclosed b.xml does not stop the sweep, as a.xml and c.xml are both
  // collected.
  EXPECT_EQ(collector.Sweep().size(), 3u);
  EXPECT_EQ(collector.counts().collected, 2);
  EXPECT_EQ(collector.counts().rejected, 1);
  EXPECT_TRUE(FileExists(folder.path(L"notes.txt")));
  // A second file of the same name is kept beside the first, not over it.
  folder.write(L"b.xml", "<Records>");
  collector.Sweep();
  EXPECT_TRUE(FileExists(collector.rejectedFolder() + L"\\b.xml"));
  EXPECT_TRUE(FileExists(collector.rejectedFolder() + L"\\1-b.xml"));
  // A third sweep finds nothing: the files set aside as rejected are not picked up again.
  EXPECT_TRUE(collector.Sweep().empty());
}

TEST_F(CollectorFixture, ReportsATemporaryFileThatStays) {
  folder.write(L"tmp77.tmp", "");
  // A writer may be between its save and its rename: the sweeps on a signal
  // never count a ".tmp" file, however often they see it.
  collector.Sweep();
  collector.Sweep();
  // Two sweeps have met the file by now, which shows that a repeated sighting is not taken as a
  // sign that it stays.
  EXPECT_EQ(collector.counts().leftTemporary, 0);
  // Every writer has ended: what is left now stays.
  collector.CountTemporaryFiles();
  EXPECT_EQ(collector.counts().leftTemporary, 1);
  collector.CountTemporaryFiles();
  // The second call meets the same file and must leave the count at 1, so callers may count more
  // than once.
  EXPECT_EQ(collector.counts().leftTemporary, 1) << "reported once";
  EXPECT_NE(console.captured().find(L"tmp77.tmp stays in the audit-log folder"), std::wstring::npos);
  EXPECT_TRUE(FileExists(folder.path(L"tmp77.tmp"))) << "the collector takes only *.xml files";
}

// No sweep comes first: CountTemporaryFiles looks at the folder itself and needs no earlier
// sighting. The file has content here, unlike the empty one above, and is counted just the same,
// with one warning.
TEST_F(CollectorFixture, CountsTemporaryFilesAtOnceWhenTheWritersHaveEnded) {
  folder.write(L"SOAu2024030514070904512345.tmp", "<Records>");
  collector.CountTemporaryFiles();
  EXPECT_EQ(collector.counts().leftTemporary, 1);
  EXPECT_EQ(console.warnings(), 1);
}

}  // namespace
