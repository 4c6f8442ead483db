// Reading files back: round trips through every encoding with block ends
// inside characters, and the records of the reading direction.
#include <gtest/gtest.h>

#include "IndexInvariants.h"
#include "XmlTestTexts.h"
#include "TempFolder.h"
#include <iostream>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "TextFile.h"
#include "Transcoder.h"
#include "XmlDoc.h"

namespace {

using namespace zr::xml;
using test::ReadBytes;
using test::TempFolder;
using test::Utf8;
using test::Declared;
using test::WriteBytes;

// Asked of the platform itself, never of the code under test: a broken
// conversion must fail the round trip, not skip it.
bool PlatformLacksCodePage(std::uint32_t codePage) {
#ifdef _WIN32
  return ::IsValidCodePage(codePage) == FALSE;
#else
  (void)codePage;
  return false;
#endif
}

struct Form {
  const char* what;
  XmlString encoding;  // declared in the text
  std::int32_t flags;
  bool holdsChinese;
  bool holdsAstral;
  std::uint32_t codePage;  // the platform code page it needs, 0 for the library's own
};

// A file of `size` bytes that begins with `head` and is a hole after it, so
// that sizes beyond 2 GiB cost no disk space.
bool WriteSparse(const std::filesystem::path& path, const std::string& head, std::int64_t size) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
#ifdef _WIN32
  ok = ok && _fseeki64(f, size - 1, SEEK_SET) == 0;
#else
  ok = ok && fseeko(f, static_cast<off_t>(size - 1), SEEK_SET) == 0;
#endif
  ok = ok && std::fputc('\n', f) != EOF;
  return std::fclose(f) == 0 && ok;
}

constexpr std::int64_t kTwoGiB = std::int64_t{1} << 31;

// A file of 2 GiB and more cannot become a document (its offsets are
// 32-bit): a record names it instead of a text cut short or read wrapped.
TEST(TextFileRead, AFileTooLargeForADocumentGivesARecord) {
  TempFolder folder;
  for (const std::int64_t size : {kTwoGiB, kTwoGiB + 5, 3 * kTwoGiB}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(WriteSparse(folder.path("big.xml"), "<r>", size));
    XmlDoc doc(u"<keep/>");
    EXPECT_FALSE(LoadTextFile(folder.name("big.xml"), doc));
    EXPECT_EQ(Utf8(doc.result), "<file_too_large msg=\"" + std::to_string(size) + "\"></file_too_large>");
    EXPECT_EQ(doc.text, u"<keep/>");
  }
}

// Appending measures the file in 64 bits: the position is past 2 GiB.
TEST(TextFile, AppendingToAFileOfMoreThan2GiB) {
  TempFolder folder;
  const std::int64_t size = kTwoGiB + 3;
  ASSERT_TRUE(WriteSparse(folder.path("big.log"), "abc", size));
  TextFile file(AppendMode);
  ASSERT_TRUE(file.OpenFile(folder.name("big.log")));
  EXPECT_EQ(file.fileSize, size);
  EXPECT_EQ(file.filePosition, size);
  file.encoding = u"UTF-8";
  ASSERT_TRUE(file.WriteText(u"xy"));
  EXPECT_EQ(file.filePosition, size + 2);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(folder.path("big.log"))), size + 2);
}

#ifndef _WIN32
// An input that cannot seek (a FIFO) has no size to read it by: a file
// error record and false, not a text missing its first block.
TEST(TextFileRead, AnInputThatCannotSeekGivesAFileError) {
  TempFolder folder;
  const std::string fifo = folder.path("pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader may close before the writer is done.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const char text[] = "<r>piped</r>";
    [[maybe_unused]] const auto written = ::write(fd, text, sizeof text - 1);
    ::close(fd);
  });
  XmlDoc doc(u"<keep/>");
  EXPECT_FALSE(LoadTextFile(folder.name("pipe"), doc));
  writer.join();
  std::signal(SIGPIPE, previous);
  const std::string records = Utf8(doc.result);
  EXPECT_EQ(records.rfind("<file_error msg=\"", 0), 0u) << records;
  EXPECT_NE(records.find("n=\"" + std::to_string(ESPIPE) + "\""), std::string::npos) << records;
  EXPECT_EQ(doc.text, u"<keep/>");
}
#endif

TEST(TextFileRoundTrip, SavedTextComesBackUnchangedWhereTheEncodingHoldsIt) {
  const Form forms[] = {
      {"UTF-8", u"UTF-8", 0, true, true, 0},
      {"UTF-8 with mark", u"UTF-8", Utf8Bom, true, true, 0},
      {"UTF-16LE", u"UTF-16", Utf16LeFile, true, true, 0},
      {"UTF-16BE", u"UTF-16", Utf16BeFile, true, true, 0},
      {"UTF-32", u"UTF-32", 0, true, true, 0},
      {"GBK", u"GBK", 0, true, false, 936},
      {"GB18030", u"GB18030", 0, true, true, 54936},
      {"windows-1252", u"windows-1252", 0, false, false, 1252},
  };
  const XmlString ascii = u"<r a='1'>plain ASCII &amp; text\r\n<b>line</b>\r\n</r>\r\n";
  const XmlString chinese = u"<r>\u4e2d\u6587\u6587\u672c\u3002\r\n<b>\u6d4b\u8bd5</b>\r\n</r>\r\n";
  const XmlString astral = u"<r>\U0001F600 \U00020000\u4e2d\U0001D11E</r>\r\n";
  for (const Form& form : forms) {
    if (form.codePage != 0 && PlatformLacksCodePage(form.codePage)) {
      // Wine 8 has no code page 54936 (GB18030), which Windows has; the
      // portable backend takes it from iconv and must have it.
      std::cout << "skipped " << form.what << ": the platform has no code page " << form.codePage << "\n";
      continue;
    }
    for (const XmlString* body : {&ascii, &chinese, &astral}) {
      const bool holds = body == &ascii || (body == &chinese ? form.holdsChinese : form.holdsAstral);
      const XmlString text = Declared(form.encoding, *body);
      for (const std::int32_t block : {1, 2, 3, 5, 7, 64, 65536}) {
        SCOPED_TRACE(testing::Message() << form.what << ", block " << block << ": " << Utf8(*body));
        TempFolder folder;
        XmlString saveResult;
        std::int32_t flags = form.flags;
        ASSERT_TRUE(SaveTextFile(folder.name("f.xml"), text, &saveResult, &flags)) << Utf8(saveResult);
        EXPECT_EQ(Utf8(saveResult).find("conversion_loss") != std::string::npos, !holds) << Utf8(saveResult);

        XmlDoc doc;
        ASSERT_TRUE(LoadTextFile(folder.name("f.xml"), doc, block)) << Utf8(doc.result);
        if (holds) {
          EXPECT_EQ(Utf8(doc.text), Utf8(text));
        } else {
          // Each character the encoding lacks becomes "?": one per character
          // or one per UTF-16 unit, as the platform chooses.
          std::size_t pairs = 0;
          for (XmlChar c : text) pairs += (c >= 0xD800 && c <= 0xDBFF) ? 1 : 0;
          EXPECT_GE(doc.text.size(), text.size() - pairs);
          EXPECT_LE(doc.text.size(), text.size());
          EXPECT_EQ(doc.text.compare(0, 40, text, 0, 40), 0) << "the declaration survives";
          EXPECT_NE(doc.text.find(u'?'), XmlString::npos);
        }
        EXPECT_EQ(Utf8(doc.result).find("truncation_error"), std::string::npos) << Utf8(doc.result);
        EXPECT_EQ(doc.docFlags & (Utf8Bom | Utf16LeFile | Utf16BeFile), form.flags);
        EXPECT_EQ(test::CheckIndex(doc), "");
      }
    }
  }
}

TEST(TextFileRead, RecordsOfTheReadingDirection) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t block;
    XmlString text;
    std::string records;  // the file's records, before the parse records
  };
  const Case cases[] = {
      // A file that starts with "<" is taken as UTF-8 at once; others are tested.
      {"UTF-8 detected", "caf\xC3\xA9<r/>", 1024, u"caf\u00e9<r/>",
       "<read encoding=\"UTF-8\" length=\"9\"></read><utf8_detection encoding=\"UTF-8\"></utf8_detection>"
       "<converted_to encoding=\"UTF-16\" length=\"8\"></converted_to>"},
      {"NULs removed", std::string("<r>a\0b\0</r>", 11), 1024, u"<r>ab</r>",
       "<read encoding=\"UTF-8\" length=\"9\"></read><nulls_removed count=\"2\"></nulls_removed>"
       "<converted_to encoding=\"UTF-16\" length=\"9\"></converted_to>"},
      {"big-endian mark", std::string("\xFE\xFF\0<\0r\0/\0>", 10), 1024, u"<r/>",
       "<bom></bom><read encoding=\"UTF-16BE\" length=\"4\"></read><endian_swap></endian_swap>"},
      {"little-endian mark", std::string("\xFF\xFE<\0r\0/\0>\0", 10), 1024, u"<r/>",
       "<bom></bom><read encoding=\"UTF-16LE\" length=\"4\"></read>"},
      {"declared encoding", "<?xml version='1.0' encoding='GBK'?><r>\xD6\xD0</r>", 1024,
       u"<?xml version='1.0' encoding='GBK'?><r>\u4e2d</r>",
       "<read encoding=\"GBK\" length=\"45\"></read><converted_to encoding=\"UTF-16\" length=\"44\"></converted_to>"},
      {"block end moved back", "<r>\xE4\xB8\xAD</r>", 4, u"<r>\u4e2d</r>",
       "<read encoding=\"UTF-8\" length=\"3\"></read><converted_to encoding=\"UTF-16\" length=\"3\"></converted_to>"
       "<read encoding=\"UTF-8\" length=\"5\"></read><converted_to encoding=\"UTF-16\" length=\"3\"></converted_to>"
       "<read encoding=\"UTF-8\" length=\"2\"></read><converted_to encoding=\"UTF-16\" length=\"2\"></converted_to>"},
      {"block shorter than a character", "<r>\xE4\xB8\xAD</r>", 1, u"<r>\u4e2d</r>", "<read encoding=\"UTF-8\" length=\"1\"></read>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteBytes(folder.path("f.xml"), c.bytes);
    XmlDoc doc;
    ASSERT_TRUE(LoadTextFile(folder.name("f.xml"), doc, c.block));
    EXPECT_EQ(Utf8(doc.text), Utf8(c.text));
    EXPECT_EQ(Utf8(doc.result).substr(0, c.records.size()), c.records) << Utf8(doc.result);
  }
}

TEST(TextFileRead, BrokenInputGivesRecordsNotFaults) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* record;
    bool smallBlocks;  // detection decides on the first block: only whole-file blocks show it
  };
  const Case cases[] = {
      {"ends inside a UTF-8 character", "<r>\xE4\xB8", "<truncation_error encoding=\"UTF-8\">", true},
      {"ends inside a UTF-16 unit", std::string("\xFF\xFE<\0r", 5), "<truncation_error encoding=\"UTF-16LE\">", true},
      {"ends after a high surrogate", std::string("\xFF\xFE<\0\x3D\xD8", 6), "<truncation_error encoding=\"UTF-16LE\">", true},
      {"not UTF-8 and nothing declared", "r\xE9sum\xE9", "<utf8_detection encoding=\"ANSI\">", false},
      {"malformed UTF-8 declared", "<?xml version='1.0' encoding='UTF-8'?><r>\xFF\xC0\x80</r>", "<converted_to", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteBytes(folder.path("f.xml"), c.bytes);
    for (const std::int32_t block : {1, 3, 1024}) {
      if (block < 1024 && !c.smallBlocks) continue;
      XmlDoc doc;
      EXPECT_TRUE(LoadTextFile(folder.name("f.xml"), doc, block));
      EXPECT_NE(Utf8(doc.result).find(c.record), std::string::npos) << block << ": " << Utf8(doc.result);
      EXPECT_EQ(test::CheckIndex(doc), "");
    }
  }
}

TEST(TextFileRead, MissingFileOrTiedDocument) {
  TempFolder folder;
  XmlDoc doc(u"<keep/>");
  EXPECT_FALSE(LoadTextFile(folder.name("none.xml"), doc));
  EXPECT_EQ(doc.text, u"<keep/>");
  EXPECT_EQ(Utf8(doc.result).rfind("<file_error msg=\"", 0), 0u) << Utf8(doc.result);
  WriteBytes(folder.path("f.xml"), "<r/>");
  doc.docFlags = WriteMode;
  EXPECT_FALSE(LoadTextFile(folder.name("f.xml"), doc));
  EXPECT_EQ(doc.text, u"<keep/>");
}

}  // namespace
