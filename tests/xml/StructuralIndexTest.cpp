// The two-stage index and the classifying loads: stage one's forms give the
// masks' definition, stage two gives the plain indexer's index across the
// seams of blocks and batches, and LoadUtf8Text and LoadTextFile give what
// their plain forms give, malformed UTF-8 included.
#include <gtest/gtest.h>

#include <vector>

#include "ClassifyingUtf8.h"
#include "CpuFeatures.h"
#include "IndexInvariants.h"
#include "Loading.h"
#include "StructuralIndexer.h"
#include "StructuralMasks.h"
#include "TempFolder.h"
#include "Transcoder.h"
#include "XmlIndexer.h"

namespace {

using namespace zr::xml;

std::vector<MaskBlock> Classify(const XmlString& text, ClassifyFn form) {
  const std::size_t whole = text.size() / kMaskBlockUnits, rest = text.size() % kMaskBlockUnits;
  std::vector<MaskBlock> masks(whole + (rest != 0 ? 1 : 0));
  form(text.data(), whole, masks.data());
  if (rest != 0) ClassifyPartialBlock(text.data() + whole * kMaskBlockUnits, static_cast<std::int32_t>(rest), masks[whole], form);
  return masks;
}

// Every unit that has a bit, beside units that only look like them once
// narrowed to a byte (U+013C, U+8000 and up narrow to 0x3C-like or 0x00).
XmlString AwkwardUnits() {
  XmlString text;
  const XmlChar units[] = {u'<', u'>', u'"', u'\'', u' ', u'\t', u'\n', u'\r', u'/', u'=', u'a', 0, 0x0B, 0x20,
                           0x013C, 0x013E, 0x0122, 0x8000, 0x803C, 0xFF3E, 0xFFFF, 0xD800, 0xDC00, 0x6DF1};
  for (int round = 0; round < 9; ++round) {
    for (std::size_t i = 0; i < std::size(units); ++i) text += units[(i * 7 + round * 5) % std::size(units)];
  }
  return text;
}

TEST(StructuralMasks, EveryFormGivesTheDefinition) {
  std::vector<ClassifyFn> forms{BestClassifier()};
#ifdef ZR_XML_MASKS_SSE2
  forms.push_back(ClassifyUnitsSse2);
  if (CpuHasAvx2()) forms.push_back(ClassifyUnitsAvx2);
#endif
  const XmlString text = AwkwardUnits();
  for (std::size_t length = 0; length <= text.size(); length += 13) {
    const XmlString part = text.substr(0, length);
    const std::vector<MaskBlock> plain = Classify(part, ClassifyUnitsPlain);
    for (std::size_t b = 0; b < plain.size(); ++b) {
      for (unsigned i = 0; i < 64 && b * 64 + i < part.size(); ++i) {
        const unsigned c = UnitClass(part[b * 64 + i]);
        ASSERT_EQ((plain[b].lt >> i) & 1u, c & 1u) << b * 64 + i;
        ASSERT_EQ((plain[b].gtq >> i) & 1u, (c >> 1) & 1u) << b * 64 + i;
        ASSERT_EQ((plain[b].ne >> i) & 1u, (c >> 2) & 1u) << b * 64 + i;
        const XmlChar u = part[b * 64 + i];
        ASSERT_EQ((plain[b].eqa >> i) & 1u, u == u'=' || u == u'\'' ? 1u : 0u) << b * 64 + i;
      }
    }
    for (const ClassifyFn form : forms) {
      const std::vector<MaskBlock> masks = Classify(part, form);
      for (std::size_t b = 0; b < plain.size(); ++b) {
        EXPECT_EQ(masks[b].lt, plain[b].lt) << length;
        EXPECT_EQ(masks[b].gtq, plain[b].gtq) << length;
        EXPECT_EQ(masks[b].ne, plain[b].ne) << length;
        EXPECT_EQ(masks[b].eqa, plain[b].eqa) << length;
      }
    }
  }
}

// Start tags of several values, the ones a block settles at once and the
// ones it must hand back to the walk (a value opened after spaces, a quote
// that opens nothing, the other quote or a ">" inside a value, "==", an
// "=" that opens nothing), each moved along the blocks so that its values
// and its end fall on either side of a seam, and in batches of one block.
TEST(StructuralIndexer, TagsOfManyValuesGiveThePlainIndex) {
  const XmlString tags[] = {
      u"<r a=\"1\" b='2' c=\"3\" d='4' e=\"5\">",
      u"<r a=\"1\" b=\"x>y\" c='<' d=\"\" e=''/>",
      u"<r a=\"1\" b=\"it's\" c='say \"hi\"' d=\"4\">",
      u"<r a=\"1\" b = \"2\" c=\t'3' d=\"4\">",
      u"<r a=\"1\" b==\"2>\" c=\"3\">",
      u"<r a=\"1\" b=x c=\"3\" 'd' e=\"5\">",
      u"<r a=\"1\" b=\"2\" c=\"3\" \"stray>",
      u"<r a=\"1\" b='2' c=\"3\" d=\"" + XmlString(150, u'v') + u">\" e='5'>",
      u"<r a=\"1\" b=\"2\" c=\"" + XmlString(90, u'\x6DF1') + u"\" d=\"4\" e=\"5\" f=\"6\">",
      u"<r a=\"1\" b=\"2\" c=\"never closed>",
  };
  for (const XmlString& tag : tags) {
    for (std::size_t pad = 0; pad < 2 * kMaskBlockUnits; pad += 7) {
      const XmlString text = u"<d>" + XmlString(pad, u' ') + tag + u"<e x=\"1\" y='2'/></r></d>";
      XmlDoc plain;
      const bool verdict = AssignTextPlain(plain, XmlString(text));
      for (const std::size_t batch : {std::size_t{1}, kBatchBlocks}) {
        XmlDoc fast;
        fast.text = text;
        const bool fastVerdict = IndexDocumentInBatches(fast, batch);
        EXPECT_EQ(test::IndexDifference(fast, fastVerdict, plain, verdict), "") << pad << " " << batch;
      }
      XmlDoc given;
      const std::vector<MaskBlock> masks = Classify(text, ClassifyUnitsPlain);
      const bool givenVerdict = AssignClassifiedText(given, XmlString(text), masks.data());
      EXPECT_EQ(test::IndexDifference(given, givenVerdict, plain, verdict), "") << pad;
    }
  }
}

// Tags, values, comments, declarations and errors laid so that they cross
// the 64-unit blocks and the batches of one to three blocks.
XmlString SeamDocument() {
  XmlString text = u"<?xml version=\"1.0\"?>\r\n<!DOCTYPE r [<!ELEMENT r ANY>]>\r\n<r>";
  for (int i = 0; i < 40; ++i) {
    text += u"<item n=\"" + XmlString(static_cast<std::size_t>(i * 3), u'v') + u"\" s='>' e = \"x\">";
    text += XmlString(static_cast<std::size_t>(i % 70), u' ') + u"<!-- " + XmlString(static_cast<std::size_t>(i), u'-') + u" -->";
    text += (i % 7 == 0) ? u"<b></c>" : (i % 5 == 0) ? u"< x" : u"<![CDATA[<a>]]>";
    text += u"<e/><?p " + XmlString(static_cast<std::size_t>(i % 9), u'?') + u"?></item>\r\n";
  }
  return text + u"</r>";
}

TEST(StructuralIndexer, GivesThePlainIndexAcrossBlocksAndBatches) {
  const XmlString text = SeamDocument();
  ASSERT_GT(text.size(), 20u * kMaskBlockUnits);
  for (const std::int32_t flags : {0, static_cast<std::int32_t>(IgnoreCase)}) {
    XmlDoc plain;
    plain.docFlags = flags;
    const bool verdict = AssignTextPlain(plain, XmlString(text));
    ASSERT_FALSE(plain.result.empty());  // the document holds errors on purpose
    for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{3}, kBatchBlocks}) {
      XmlDoc fast;
      fast.docFlags = flags;
      fast.text = text;
      const bool fastVerdict = IndexDocumentInBatches(fast, batch);
      EXPECT_EQ(test::IndexDifference(fast, fastVerdict, plain, verdict), "") << batch;
    }
    XmlDoc given;
    given.docFlags = flags;
    const std::vector<MaskBlock> masks = Classify(text, ClassifyUnitsPlain);
    const bool givenVerdict = AssignClassifiedText(given, XmlString(text), masks.data());
    EXPECT_EQ(test::IndexDifference(given, givenVerdict, plain, verdict), "");
  }
}

// The transcoder's decoding of the whole, the definition LoadUtf8Text keeps.
XmlString Decoded(const std::string& bytes) {
  Transcoder t;
  t.fromEncoding = u"UTF-8";
  t.toEncoding = u"UTF-16";
  t.source = bytes.data();
  t.sourceLength = static_cast<std::int32_t>(bytes.size());
  std::vector<XmlChar> out(bytes.size() + 1);
  t.targetCount = static_cast<std::int32_t>(out.size());
  return XmlString(out.data(), static_cast<std::size_t>(bytes.empty() ? 0 : t.Convert(out.data())));
}

TEST(LoadUtf8Text, IsAssignTextOfTheTranscodersText) {
  std::string records;
  for (int i = 0; i < 300; ++i) records += "<Record><User>\xE5\xBC\xA0\xE4\xBC\x9F " + std::to_string(i) + "</User><V a='1'/></Record>\r\n";
  const std::string cases[] = {
      "",
      "<r/>",
      "\xEF\xBB\xBF<r>byte-order mark kept</r>",
      "<?xml version=\"1.0\"?>\r\n<Records>\r\n" + records + "</Records>\r\n",
      "<r>\xF0\x9F\x98\x80 \xC3\xA9" + std::string(100, 'x') + "</r>",
      "<r>\xC0\xAF overlong, \xED\xA0\x80 surrogate, \x80 lone, \xE6\xB7 cut</r>",
      "<r>" + std::string(70, 'a') + "\xFF</r>",
      "<a><b></a>",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(test::Utf8(Decoded(bytes)).substr(0, 60));
    XmlDoc loaded, assigned, plain;
    const bool a = LoadUtf8Text(bytes.data(), bytes.size(), loaded);
    const bool b = assigned.AssignText(Decoded(bytes));
    EXPECT_EQ(test::IndexDifference(loaded, a, assigned, b), "");
    const bool c = LoadUtf8TextAs(bytes.data(), bytes.size(), plain, false);
    EXPECT_EQ(test::IndexDifference(loaded, a, plain, c), "");
  }
}

TEST(LoadUtf8Text, RefusedByADocumentTiedToAFile) {
  XmlDoc doc(u"<r/>");
  doc.docFlags = ReadMode;
  EXPECT_FALSE(LoadUtf8Text("<x/>", 4, doc));
  EXPECT_EQ(doc.text, u"<r/>");
  EXPECT_EQ(doc.nextFree, 2);
}

TEST(LoadTextFile, ClassifyingReadGivesThePlainReadsDocument) {
  test::TempFolder folder;
  std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>";
  for (int i = 0; i < 200; ++i) utf8 += "<e k=\"" + std::to_string(i) + "\">\xE6\xB7\xB1\xE5\xBA\xA6</e>";
  utf8 += "</r>";
  const std::string cases[] = {utf8, utf8.substr(0, 500) + "\x80" + utf8.substr(500), std::string("\xFF\xFE<\0r\0/\0>\0", 10),
                               "<r>plain ASCII</r>"};
  for (const std::string& bytes : cases) {
    test::WriteBytes(folder.path("in.xml"), bytes);
    for (const std::int32_t block : {kDefaultReadBlockBytes, 61}) {
      XmlDoc fast, plain;
      const bool a = LoadTextFileAs(folder.name("in.xml"), fast, block, true);
      const bool b = LoadTextFileAs(folder.name("in.xml"), plain, block, false);
      EXPECT_EQ(test::IndexDifference(fast, a, plain, b), "") << block;
    }
  }
}

}  // namespace
