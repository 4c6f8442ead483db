// The UTF-16 to UTF-8 encoder's SSE2 and AVX2 forms (the latter where this
// processor has it) and the one the library calls, held to the plain form
// on arbitrary UTF-16 (surrogates and NULs anywhere), from three start
// offsets: the same bytes and count, the same refusal of a target too
// small, nothing written past the capacity.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CpuFeatures.h"
#include "FuzzText.h"
#include "Utf16ToUtf8.h"
#include "Utf8Codec.h"

namespace {

using namespace zr::xml;
using Encoder = std::int32_t (*)(const XmlChar*, std::int32_t, char*, std::int32_t);

void Fail(const char* form, std::int32_t capacity) {
  std::fprintf(stderr, "%s and the plain encoder differ (capacity %d)\n", form, capacity);
  std::abort();
}

void Compare(const char* form, Encoder encode, const XmlChar* text, std::int32_t n) {
  const std::int32_t needed = PlainEncodeUtf8FromUtf16(text, n, nullptr, 0);
  if (encode(text, n, nullptr, 0) != needed) Fail(form, 0);
  // Exact, one short (the last character does not fit) and half (room runs
  // out part-way, where the fast forms stop taking blocks).
  for (const std::int32_t capacity : {needed, needed - 1, needed / 2}) {
    if (capacity < 0) continue;
    std::vector<char> fast(static_cast<std::size_t>(capacity) + 1, '\x55'), plain(fast);
    const std::int32_t got = encode(text, n, fast.data(), capacity);
    if (got != PlainEncodeUtf8FromUtf16(text, n, plain.data(), capacity)) Fail(form, capacity);
    if (fast[static_cast<std::size_t>(capacity)] != '\x55') Fail(form, capacity);
    for (std::int32_t i = 0; i < got; ++i) {
      if (fast[static_cast<std::size_t>(i)] != plain[static_cast<std::size_t>(i)]) Fail(form, capacity);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const XmlString text = zr::xml::fuzz::TextFromBytes(data, size);
  // An exact-size copy: a read past the text is a read past an allocation.
  const std::vector<XmlChar> units(text.begin(), text.end());
#ifdef ZR_XML_SIMD_AVX2
  static const bool avx2 = CpuHasAvx2();
#endif
  for (std::size_t skip = 0; skip < 3 && skip <= units.size(); ++skip) {
    const XmlChar* t = units.data() + skip;
    const auto n = static_cast<std::int32_t>(units.size() - skip);
#ifdef ZR_XML_SIMD_SSE2
    // The library calls one of these two (EncodeUtf8FromUtf16).
    Compare("SSE2", EncodeUtf8FromUtf16Sse2, t, n);
#ifdef ZR_XML_SIMD_AVX2
    if (avx2) Compare("AVX2", EncodeUtf8FromUtf16Avx2, t, n);
#endif
#else
    Compare("EncodeUtf8FromUtf16", EncodeUtf8FromUtf16, t, n);
#endif
  }
  return 0;
}
