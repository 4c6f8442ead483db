// The UTF-8 to UTF-16 decoder's SSE2 and AVX2 forms (the latter where this
// processor has AVX2) against the plain one: the same units, the same count
// when measuring, the same refusal of a target one unit too small, and
// nothing written past the capacity, for every kind of sequence (malformed
// ones included) at every place of the 16- and 32-byte blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CpuFeatures.h"
#include "Utf8Codec.h"
#include "Utf8ToUtf16.h"

namespace {

using namespace zr::xml;
using Decoder = std::int32_t (*)(const char*, std::int32_t, XmlChar*, std::int32_t);

struct Form {
  const char* name;
  Decoder decode;
};

std::vector<Form> Forms() {
  std::vector<Form> forms{{"best", DecodeUtf8ToUtf16}, {"SSE2", DecodeUtf8ToUtf16Sse2}};
#ifdef ZR_XML_SIMD_AVX2
  if (CpuHasAvx2()) forms.push_back({"AVX2", DecodeUtf8ToUtf16Avx2});
#endif
  return forms;
}

// Empty when `decode` agrees with the plain form on `bytes`.
std::string Compare(Decoder decode, const std::string& bytes) {
  const auto n = static_cast<std::int32_t>(bytes.size());
  const std::int32_t needed = PlainDecodeUtf8ToUtf16(bytes.data(), n, nullptr, 0);
  if (decode(bytes.data(), n, nullptr, 0) != needed) return "measure";
  for (const std::int32_t capacity : {needed, needed - 1, needed / 2, 0, needed + 40}) {
    if (capacity < 0) continue;
    std::vector<XmlChar> fast(static_cast<std::size_t>(capacity) + 1, 0x5555), plain(fast);
    const std::int32_t got = decode(bytes.data(), n, fast.data(), capacity);
    if (got != PlainDecodeUtf8ToUtf16(bytes.data(), n, plain.data(), capacity)) return "count at " + std::to_string(capacity);
    if (fast[static_cast<std::size_t>(capacity)] != 0x5555) return "wrote past " + std::to_string(capacity);
    if (!std::equal(fast.begin(), fast.begin() + got, plain.begin())) return "units at " + std::to_string(capacity);
  }
  return {};
}

TEST(Utf8ToUtf16, EveryFormGivesThePlainUnits) {
  // One sequence of each kind dropped into runs of another, at every offset.
  const std::string kinds[] = {"a", "\x7F", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xC0\xAF",
                               "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\xFF"};
  const std::string runs[] = {"x", "\xE4\xB8\xAD", "\xCE\xB1"};
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    for (const std::string& run : runs) {
      for (const std::string& odd : kinds) {
        for (std::size_t count = 0; count <= 70; count += count < 40 ? 1 : 7) {
          for (std::size_t at = 0; at <= count; ++at) {
            std::string bytes;
            for (std::size_t i = 0; i < count; ++i) bytes += i == at ? odd : run;
            if (at == count) bytes += odd;
            ASSERT_EQ(Compare(form.decode, bytes), "") << "count " << count << " at " << at;
          }
        }
      }
    }
  }
}

TEST(Utf8ToUtf16, MixedTextOfEveryWidth) {
  const std::string pieces[] = {"<User>", "\xE5\xBC\xA0\xE4\xBC\x9F", "</User>\r\n", "caf\xC3\xA9 ", "\xF0\x9F\x98\x80",
                                "\xD0\x96\xD0\xB6", "\xE4\xB8", "4C530001230412116042", std::string(40, 'q')};
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    std::string bytes;
    for (std::uint32_t i = 0; bytes.size() < 6000; i = i * 1103515245u + 12345u) {
      bytes += pieces[(i >> 16) % std::size(pieces)];
      ASSERT_EQ(Compare(form.decode, bytes), "") << bytes.size();
    }
  }
}

}  // namespace
