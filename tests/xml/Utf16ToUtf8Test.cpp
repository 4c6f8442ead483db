// The UTF-16 to UTF-8 encoder's SSE2 and AVX2 forms (the latter where this
// processor has AVX2) against the plain one: the same bytes, the same count
// when measuring, the same refusal of a target one byte too small, and
// nothing written past the capacity, for every kind of unit at every place
// of the 8-, 16- and 32-unit blocks.
#include <gtest/gtest.h>

#include <vector>

#include "CpuFeatures.h"
#include "IndexInvariants.h"
#include "Utf16ToUtf8.h"
#include "Utf8Codec.h"

namespace {

using namespace zr::xml;
using Encoder = std::int32_t (*)(const XmlChar*, std::int32_t, char*, std::int32_t);

struct Form {
  const char* name;
  Encoder encode;
};

std::vector<Form> Forms() {
  std::vector<Form> forms{{"best", EncodeUtf8FromUtf16}};
#ifdef ZR_XML_SIMD_SSE2
  forms.push_back({"SSE2", EncodeUtf8FromUtf16Sse2});
#endif
#ifdef ZR_XML_SIMD_AVX2
  if (CpuHasAvx2()) forms.push_back({"AVX2", EncodeUtf8FromUtf16Avx2});
#endif
  return forms;
}

// Empty when `encode` agrees with the plain form on `text`.
std::string Compare(Encoder encode, const XmlString& text) {
  const auto n = static_cast<std::int32_t>(text.size());
  const std::int32_t needed = PlainEncodeUtf8FromUtf16(text.data(), n, nullptr, 0);
  if (encode(text.data(), n, nullptr, 0) != needed) return "measure";
  for (const std::int32_t capacity : {needed, needed - 1, needed / 2, 0, needed + 64}) {
    if (capacity < 0) continue;
    std::vector<char> fast(static_cast<std::size_t>(capacity) + 1, '\x55'), plain(fast);
    const std::int32_t got = encode(text.data(), n, fast.data(), capacity);
    if (got != PlainEncodeUtf8FromUtf16(text.data(), n, plain.data(), capacity)) return "count at " + std::to_string(capacity);
    if (fast[static_cast<std::size_t>(capacity)] != '\x55') return "wrote past " + std::to_string(capacity);
    if (!std::equal(fast.begin(), fast.begin() + got, plain.begin())) return "bytes at " + std::to_string(capacity);
  }
  return {};
}

TEST(Utf16ToUtf8, EveryFormGivesThePlainBytes) {
  // One unit of each kind dropped into runs of another, at every offset.
  const XmlChar kinds[] = {u'a', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x4E2D, 0xD7FF, 0xE000, 0xFFFF,
                           0xD83D /* high */, 0xDE00 /* low */};
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    for (const XmlChar run : {XmlChar(u'x'), XmlChar(0x4E2D), XmlChar(0x3B1), XmlChar(0xD83D)}) {
      for (const XmlChar odd : kinds) {
        for (std::size_t length = 0; length <= 70; length += length < 40 ? 1 : 7) {
          for (std::size_t at = 0; at <= length; ++at) {
            XmlString text(length, run);
            if (at < length) text[at] = odd;
            ASSERT_EQ(Compare(form.encode, text), "") << test::Utf8(text) << " length " << length << " at " << at;
          }
        }
      }
    }
    // A pair split by a block's end, and pairs back to back.
    for (std::size_t at = 0; at < 40; ++at) {
      XmlString text(40, u'y');
      text[at] = 0xD83D;
      if (at + 1 < text.size()) text[at + 1] = 0xDE00;
      ASSERT_EQ(Compare(form.encode, text), "") << at;
    }
    ASSERT_EQ(Compare(form.encode, XmlString(33, 0xD83D) + XmlString(33, 0xDE00)), "");
  }
}

TEST(Utf16ToUtf8, MixedTextOfEveryWidth) {
  const XmlString pieces[] = {u"<User>", u"\u5f20\u4f1f", u"</User>\r\n", u"caf\u00e9 ", u"\U0001F600", u"\u0416\u0436",
                              XmlString(1, 0xDC00), u"4C530001230412116042"};
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    XmlString text;
    for (std::uint32_t i = 0; text.size() < 5000; i = i * 1103515245u + 12345u) {
      text += pieces[(i >> 16) % std::size(pieces)];
      ASSERT_EQ(Compare(form.encode, text), "") << text.size();
    }
  }
}

}  // namespace
