// Saving a document's text: exact bytes and records for every form of file.
#include <gtest/gtest.h>

#include "IndexInvariants.h"
#include "XmlTestTexts.h"
#include "TempFolder.h"
#include "TextFile.h"
#include "XmlDoc.h"

namespace {

using namespace zr::xml;
using test::ReadBytes;
using test::TempFolder;
using test::Utf8;
using test::Declared;

// Writes each unit low byte first by shifting, so the expected bytes don't depend on the host's
// byte order: U+4E2D becomes 2D 4E. No mark is added; callers put FF FE in front.
std::string Le16(const XmlString& text) {
  std::string out;
  for (XmlChar c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// What one save left behind. `flags` is the value after the call, so a test can compare it with
// the flags it passed in.
struct Saved {
  bool ok;
  std::string bytes;
  std::string result;
  std::int32_t flags;
};

// The result starts out holding an old record. Since most tests compare the whole result, a save
// that appended to earlier records instead of replacing them would fail. `flags` is a by-value
// copy that the save may change.
Saved Save(const TempFolder& folder, const XmlString& text, std::int32_t flags = 0) {
  XmlString result = u"<old></old>";
  const bool ok = SaveTextFile(folder.name("out.xml"), text, &result, &flags);
  return {ok, ReadBytes(folder.path("out.xml")), Utf8(result), flags};
}

// Builds the records expected of a save that converts. `middle` comes first, `units` counts UTF-16
// units, and `bytes` counts the converted text without any mark.
std::string Records(const std::string& middle, std::size_t units, std::size_t bytes, const char* encoding = "UTF-8") {
  return middle + "<converted_from encoding=\"UTF-16\" length=\"" + std::to_string(units) +
         "\"></converted_from><write encoding=\"" + encoding + "\" length=\"" + std::to_string(bytes) + "\"></write>";
}

TEST(SaveTextFile, TheModulesDocumentIsUtf8WithoutMark) {
  XmlDoc doc;
  doc.AssignText(test::kUtf8Declaration);
  doc.InsertElement(u"R", nullptr, 0);
  doc.EnterElement();
  doc.InsertElement(u"E", nullptr, 0);
  doc.EnterElement();
  doc.InsertElement(u"A", u"1", 0);
  doc.InsertElement(u"B", u"x<y", 0);
  doc.LeaveElement();
  doc.LeaveElement();
  TempFolder folder;
  const Saved saved = Save(folder, doc.text, doc.docFlags);
  ASSERT_TRUE(saved.ok);
  // The element value x<y must reach the file escaped. The text is all ASCII, so its unit count
  // equals its byte count.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<R>\r\n<E>\r\n<A>1</A>\r\n<B>x&lt;y</B>\r\n</E>\r\n</R>\r\n";
  EXPECT_EQ(saved.bytes, expected);
  EXPECT_EQ(saved.result, Records("", doc.text.size(), expected.size()));
  EXPECT_EQ(saved.flags, 0);
}

TEST(SaveTextFile, EncodingsAndMarks) {
  // Characters of two, three and four UTF-8 bytes, the last a surrogate pair in UTF-16. The body
  // is 11 units but 16 bytes, so a record that mixed up the two counts would not match.
  const XmlString body = u"<r>\u00e9\u4e2d\U0001F600</r>";
  struct Case {
    const char* what;
    XmlString text;
    std::int32_t flags;
    std::string bytes;
    std::string result;
  };
  const XmlString utf8 = Declared(u"UTF-8", body);
  const std::string utf8Bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</r>";
  const XmlString plain = u"<r>\u4e2d</r>";
  // The flags outrank the declaration: the UTF-16LE case declares UTF-8, yet gets no conversion
  // record and a length in units. Declaration and line end take 38 units for GBK, so its text is
  // 38 + 9 = 47 units and, with two bytes for each Chinese character, 49 bytes. In windows-1252
  // every character, the "?" included, is one byte, hence 56 twice.
  const Case cases[] = {
      {"UTF-8, no loss record", utf8, 0, utf8Bytes, Records("", utf8.size(), utf8Bytes.size())},
      {"UTF-8 with mark", utf8, Utf8Bom, "\xEF\xBB\xBF" + utf8Bytes,
       Records("<bom></bom>", utf8.size(), utf8Bytes.size())},
      {"UTF-16LE", utf8, Utf16LeFile, "\xFF\xFE" + Le16(utf8),
       "<bom></bom><write encoding=\"UTF-16LE\" length=\"" + std::to_string(utf8.size()) + "\"></write>"},
      {"no declaration", plain, 0, "<r>\xE4\xB8\xAD</r>", Records("", plain.size(), 10)},
      {"empty text", u"", 0, "", "<write encoding=\"\" length=\"0\"></write>"},
      {"GBK", Declared(u"GBK", u"<r>\u4e2d\u6587</r>"), 0,
       "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<r>\xD6\xD0\xCE\xC4</r>", Records("", 47, 49, "GBK")},
      {"windows-1252 with loss", Declared(u"windows-1252", u"<r>\u00e9\u4e2d</r>"), 0,
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r>\xE9?</r>",
       "<converted_from encoding=\"UTF-16\" length=\"56\"></converted_from><conversion_loss></conversion_loss>"
       "<write encoding=\"windows-1252\" length=\"56\"></write>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const Saved saved = Save(folder, c.text, c.flags);
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.bytes, c.bytes);
    EXPECT_EQ(saved.result, c.result);
    EXPECT_EQ(saved.flags, c.flags);
  }
}

// The text is the caller's own, not a constant, so a save that swapped or
// replaced it in place would show in the comparison with the literal.
TEST(SaveTextFile, BigEndianSwapsACopyOfTheText) {
  XmlString text = u"<r>\u4e2d</r>";
  TempFolder folder;
  const Saved saved = Save(folder, text, Utf16BeFile);
  ASSERT_TRUE(saved.ok);
  // The length is given because the literal holds NULs: 2 bytes of mark and 8 units of 2 bytes
  // make 18. The record below counts the 8 units.
  EXPECT_EQ(saved.bytes, std::string("\xFE\xFF\0<\0r\0>\x4e\x2d\0<\0/\0r\0>", 18));
  EXPECT_EQ(saved.result, "<bom></bom><endian_swap></endian_swap><write encoding=\"UTF-16BE\" length=\"8\"></write>");
  EXPECT_EQ(text, u"<r>\u4e2d</r>");
}

TEST(SaveTextFile, Utf32IsWrittenWholeInFourByteUnits) {
  const XmlString text = Declared(u"UTF-32", u"<r>\U0001F600</r>");
  TempFolder folder;
  const Saved saved = Save(folder, text);
  ASSERT_TRUE(saved.ok);
  std::string expected;
  // Low byte first, with no mark at the start of the file: 0x1F600 becomes 00 F6 01 00.
  auto put = [&](std::uint32_t c) {
    for (int i = 0; i < 4; ++i) expected += static_cast<char>((c >> (8 * i)) & 0xFF);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The text has a single pair, so its code point is written as a constant. The extra step skips
    // the low surrogate; without it the pair would give two values instead of one.
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
      put(0x1F600);
      ++i;
    } else {
      put(text[i]);
    }
  }
  EXPECT_EQ(saved.bytes, expected);
  EXPECT_EQ(saved.result, Records("", text.size(), expected.size(), "UTF-32"));
}

// The file's name and the platform decide; both backends share that the
// call fails with one file_error record naming an error code and the first
// line of its message.
TEST(SaveTextFile, FilesThatCannotBeWritten) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path("folder"));
  // A parent folder that doesn't exist, a name that is already a folder, and a name with a NUL
  // inside. The NUL is appended as a counted string, because a plain literal would end at it.
  const XmlString names[] = {
      folder.name("missing") + u"/out.xml",
      folder.name("folder"),
      folder.name("nul") + XmlString(1, u'\0') + u"x.xml",
  };
  for (const XmlString& name : names) {
    SCOPED_TRACE(Utf8(name));
    XmlString result;
    std::int32_t flags = Utf8Bom;
    EXPECT_FALSE(SaveTextFile(name, test::kUtf8Declaration + u"<r/>", &result, &flags));
    EXPECT_EQ(flags, Utf8Bom);
    const std::string records = Utf8(result);
    EXPECT_EQ(records.rfind("<file_error msg=\"", 0), 0u) << records;
    // The closing tag is 13 characters long. `find` gives the first match, so this holds only if
    // there is one such record and nothing follows it.
    EXPECT_EQ(records.find("</file_error>"), records.size() - 13) << records;
    EXPECT_EQ(records.find('\r'), std::string::npos);
    EXPECT_EQ(records.find('\n'), std::string::npos);
    const auto n = records.find("\" n=\"");
    // Must stop the test here: the next line skips the 5 characters of the search string from `n`,
    // and `npos` plus 5 would wrap to a small offset.
    ASSERT_NE(n, std::string::npos) << records;
    EXPECT_GT(std::stoi(records.substr(n + 5)), 0) << records;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path("missing")));
  // A name cut at its NUL would have created this file.
  EXPECT_FALSE(std::filesystem::exists(folder.path("nul")));
}

TEST(SaveTextFile, AnEncodingThePlatformCannotProduceFailsTheWrite) {
  TempFolder folder;
  // The text declares UTF-16 but no UTF-16 flag is set, so the save tries a conversion, and its
  // record stands beside the error.
  const Saved saved = Save(folder, Declared(u"UTF-16", u"<r/>"));
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.result.find("<converted_from encoding=\"UTF-16\""), std::string::npos) << saved.result;
  EXPECT_NE(saved.result.find("<file_error msg=\""), std::string::npos) << saved.result;
}

// A device that refuses every byte, for small and large texts alike.
TEST(SaveTextFile, FullDeviceFailsTheSave) {
#ifdef _WIN32
  // Wine maps drive Z: to the host's root by default, which makes this the same device.
  const XmlString device = u"Z:\\dev\\full";
#else
  const XmlString device = u"/dev/full";
#endif
  // A short text can sit in a stream's buffer until it is flushed or closed, while a long one
  // overflows it earlier. The failure has to be reported in both cases.
  for (const std::size_t size : {std::size_t{20}, std::size_t{200000}}) {
    XmlString result;
    const XmlString text = test::kUtf8Declaration + u"<r>" + XmlString(size, u'x') + u"</r>";
    EXPECT_FALSE(SaveTextFile(device, text, &result, nullptr)) << size;
    EXPECT_NE(Utf8(result).find("<file_error msg=\""), std::string::npos) << Utf8(result);
  }
}

TEST(SaveTextFile, MalformedUtf16InTheText) {
  // Built unit by unit, independently of the text handed to the saves.
  const XmlChar units[] = {u'<', u'r', u'>', u'a', 0xD800, u'b', 0xDC00, u'<', u'/', u'r', u'>'};
  const XmlString copy(units, std::size(units));
  XmlString text = XmlString(u"<r>a") + XmlChar(0xD800) + u"b" + XmlChar(0xDC00) + u"</r>";
  TempFolder folder;
  // UTF-8: each unpaired surrogate becomes U+FFFD.
  const Saved utf8 = Save(folder, text);
  EXPECT_TRUE(utf8.ok);
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(utf8.bytes, "<r>a\xEF\xBF\xBD" "b\xEF\xBF\xBD</r>");
  // UTF-16 files keep the text's own units; UTF-32 has "?" for each.
  const Saved utf16 = Save(folder, text, Utf16LeFile);
  EXPECT_EQ(utf16.bytes, "\xFF\xFE" + Le16(text));
  const XmlString declared = Declared(u"UTF-32", text);
  const Saved utf32 = Save(folder, declared);
  EXPECT_TRUE(utf32.ok);
  // The last 8 units, from "a" to the end, take 4 bytes each. The first 8 of those bytes are the
  // "a" and the "?" that replaces the high surrogate.
  EXPECT_EQ(utf32.bytes.substr(utf32.bytes.size() - 8 * 4, 8), std::string("a\0\0\0?\0\0\0", 8));
  EXPECT_EQ(text, copy);
}

TEST(TextFile, AppendModeWritesNoSecondMark) {
  TempFolder folder;
  const XmlString name = folder.name("log.txt");
  {
    // This object is never closed by hand. Its three bytes of mark and three of text must be in
    // the file when the scope ends, since the append below measures 6.
    TextFile file(WriteMode | Utf8Bom);
    ASSERT_TRUE(file.OpenFile(name));
    // The mark is written on opening, before any text, and counts in the position.
    EXPECT_EQ(file.filePosition, 3);
    file.encoding = u"UTF-8";
    ASSERT_TRUE(file.WriteText(u"a\u00e9"));
    EXPECT_EQ(file.filePosition, 6);
  }
  TextFile file(AppendMode | Utf8Bom);
  ASSERT_TRUE(file.OpenFile(name));
  EXPECT_EQ(file.fileSize, 6);
  EXPECT_EQ(file.filePosition, 6);
  // No mark record either, although the flag is set again.
  EXPECT_TRUE(file.result.empty());
  // The second argument limits the write to one unit, so only "b" lands in the file.
  ASSERT_TRUE(file.WriteText(u"bc", 1));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadBytes(folder.path("log.txt")), "\xEF\xBB\xBF" "a\xC3\xA9" "b");
}

}  // namespace

namespace {

// Saving onto a stream the caller opened gives the bytes, records and flags
// of a save by name, and leaves the stream open for its owner.
TEST(SaveTextStream, WritesAsSaveTextFileAndLeavesTheStreamOpen) {
  const XmlString text = XmlString(test::kUtf8Declaration) + u"<R>\u62D4\u51FA &amp;</R>\r\n";
  // One start value each for a plain conversion, a conversion behind a mark, and a byte swap
  // without conversion.
  for (const std::int32_t startFlags : {0, static_cast<std::int32_t>(Utf8Bom), static_cast<std::int32_t>(Utf16BeFile)}) {
    SCOPED_TRACE(startFlags);
    TempFolder folder;
    const Saved byName = Save(folder, text, startFlags);

    // Binary mode, so that Windows doesn't turn the text's line feeds into CR LF pairs and spoil
    // the byte comparison.
    std::FILE* stream = std::fopen(folder.path("stream.xml").string().c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    XmlString result = u"<old></old>";
    std::int32_t flags = startFlags;
    EXPECT_TRUE(SaveTextStream(stream, text, &result, &flags));
    // Still the caller's: writing after the save lands behind the text.
    EXPECT_GE(std::fputs("tail", stream), 0);
    // Closing flushes the stream, so it has to come before the file is read back.
    std::fclose(stream);

    EXPECT_EQ(ReadBytes(folder.path("stream.xml")), byName.bytes + "tail");
    EXPECT_EQ(Utf8(result), byName.result);
    EXPECT_EQ(flags, byName.flags);
  }
}

TEST(SaveTextStream, RefusesNoStream) {
  XmlString result = u"<old></old>";
  std::int32_t flags = 0;
  EXPECT_FALSE(SaveTextStream(nullptr, u"<R></R>", &result, &flags));
  // The old record is cleared even when the save is refused, and no error record takes its place.
  EXPECT_EQ(result, u"");
}

}  // namespace
