// The transcoder's own routines and its use of the platform conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "IndexInvariants.h"
#include "Transcoder.h"

namespace {

using namespace zr::xml;

// Measures, then converts into a buffer of exactly the measured size.
template <typename Unit, typename Source>
std::vector<Unit> Convert(const std::vector<Source>& source, const char16_t* from, const char16_t* to) {
  Transcoder t;
  t.fromEncoding = from;
  t.toEncoding = to;
  t.source = source.data();
  t.sourceLength = static_cast<std::int32_t>(source.size());
  std::vector<Unit> out(static_cast<std::size_t>(t.Convert(nullptr)));
  t.targetCount = static_cast<std::int32_t>(out.size());
  out.resize(static_cast<std::size_t>(t.Convert(out.data())));
  return out;
}

std::vector<std::uint32_t> ToUtf32(const XmlString& text) {
  return Convert<std::uint32_t>(std::vector<XmlChar>(text.begin(), text.end()), u"UTF-16", u"UTF-32");
}

template <typename Unit>
std::vector<Unit> FromUtf32(const std::vector<std::uint32_t>& points, const char16_t* to) {
  return Convert<Unit>(points, u"UTF-32", to);
}

std::vector<std::uint32_t> Utf8ToUtf32(const std::string& bytes) {
  return Convert<std::uint32_t>(std::vector<char>(bytes.begin(), bytes.end()), u"UTF-8", u"UTF-32");
}

using Points = std::vector<std::uint32_t>;

TEST(Transcoder, Utf16ToUtf32PairsSurrogatesAndReplacesUnpairedOnes) {
  EXPECT_EQ(ToUtf32(u"a\u4e2d\U0001F600"), (Points{'a', 0x4E2D, 0x1F600}));
  // An unpaired surrogate is "?" alone; the unit after it is its own.
  EXPECT_EQ(ToUtf32(XmlString{0xD83D, u'x'}), (Points{'?', 'x'}));
  EXPECT_EQ(ToUtf32(XmlString{0xDE00, 0xD83D, 0xDE00}), (Points{'?', 0x1F600}));
  EXPECT_EQ(ToUtf32(XmlString{0xD83D, 0xD83D, 0xDE00}), (Points{'?', 0x1F600}));
  EXPECT_EQ(ToUtf32(XmlString{u'a', 0xD83D}), (Points{'a', '?'}));
  EXPECT_EQ(ToUtf32(XmlString{0xD83D, 0}), (Points{'?', 0}));
}

TEST(Transcoder, Utf32ToUtf8AndUtf16) {
  const Points points = {'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
  const std::vector<char> utf8 = FromUtf32<char>(points, u"UTF-8");
  EXPECT_EQ(std::string(utf8.begin(), utf8.end()),
            "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(FromUtf32<XmlChar>(points, u"UTF-16"),
            (std::vector<XmlChar>{'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF}));
}

TEST(Transcoder, OwnUtf8DecoderIsLenientButNeverReadsPastTheEnd) {
  struct Case {
    std::string bytes;
    Points points;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {'a', 0xE9, 0x4E2D, 0x1F600}},
      {"\xC0\x80", {0}},              // overlong, kept
      {"\xED\xA0\x80", {0xD800}},     // surrogate code point, kept
      {"\xF8\x80", {'?', '?'}},       // 11111xxx: malformed at once; the lone 10xxxxxx opens one more byte
      {"\xE4\xB8", {'?'}},            // the buffer ends inside the sequence
      {"\xE4x", {'?', 'x'}},          // a byte without the top bit ends it
      {"\x80", {'?'}},
  };
  for (const Case& c : cases) {
    // An exact-size copy, so that a read past the end is a read past the allocation.
    const std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Utf8ToUtf32(std::string(exact.get(), c.bytes.size())), c.points) << test::Utf8(XmlString(c.bytes.begin(), c.bytes.end()));
  }
}

// The platform is told the true size of the buffer: exactly the measured
// size works, one unit less is refused rather than overrun.
TEST(Transcoder, TargetCapacityIsTheBuffersTrueSize) {
  const XmlString text = u"<r>\u00e9\u4e2d</r>";
  for (const char16_t* encoding : {u"UTF-8", u"GBK", u"windows-1252"}) {
    Transcoder t;
    t.fromEncoding = u"UTF-16";
    t.toEncoding = encoding;
    t.source = text.data();
    t.sourceLength = static_cast<std::int32_t>(text.size());
    const std::int32_t needed = t.Convert(nullptr);
    ASSERT_GT(needed, 0);
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1, '#');
    t.targetCount = needed - 1;
    EXPECT_EQ(t.Convert(buffer.data()), 0) << test::Utf8(encoding);
    t.targetCount = needed;
    EXPECT_EQ(t.Convert(buffer.data()), needed);
    EXPECT_EQ(buffer[static_cast<std::size_t>(needed)], '#') << "written past the capacity";
  }
}

TEST(Transcoder, BetweenTwoCodePagesAndUnknownPairs) {
  const std::string gbk = "\xD6\xD0";  // U+4E2D
  Transcoder t;
  t.fromEncoding = u"GBK";
  t.toEncoding = u"UTF-8";
  t.source = gbk.data();
  t.sourceLength = 2;
  std::vector<char> out(static_cast<std::size_t>(t.Convert(nullptr)));
  t.targetCount = static_cast<std::int32_t>(out.size());
  t.Convert(out.data());
  EXPECT_EQ(std::string(out.begin(), out.end()), "\xE4\xB8\xAD");
  EXPECT_EQ(t.loss, 0);
  // To a code page that cannot hold it: the default character and the loss flag.
  const XmlString toLatin = u"UTF-8";
  t.toEncoding = u"windows-1252";
  std::vector<char> latin(static_cast<std::size_t>(t.Convert(nullptr)));
  t.targetCount = static_cast<std::int32_t>(latin.size());
  t.Convert(latin.data());
  EXPECT_EQ(std::string(latin.begin(), latin.end()), "?");
  EXPECT_EQ(t.loss, 1);
  // UTF-32 to a code page other than UTF-8 or UTF-16: nothing.
  const Points points = {'a'};
  t.fromEncoding = u"UTF-32";
  t.source = points.data();
  t.sourceLength = 1;
  EXPECT_EQ(t.Convert(nullptr, &toLatin), 1);
  const XmlString gbkName = u"GBK";
  EXPECT_EQ(t.Convert(nullptr, &gbkName), 0);
}

}  // namespace
