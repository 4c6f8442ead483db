// The UTF-8 to UTF-16 decoder's SSE2 and AVX2 forms (the latter where this
// processor has it) held to the plain form on arbitrary bytes, from three
// start offsets: the same units and count, the same refusal of a target
// too small, nothing written past the capacity.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CpuFeatures.h"
#include "Utf8Codec.h"
#include "Utf8ToUtf16.h"

namespace {

using namespace zr::xml;
using Decoder = std::int32_t (*)(const char*, std::int32_t, XmlChar*, std::int32_t);

void Fail(const char* form, std::int32_t capacity) {
  std::fprintf(stderr, "%s and the plain decoder differ (capacity %d)\n", form, capacity);
  std::abort();
}

void Compare(const char* form, Decoder decode, const char* bytes, std::int32_t n) {
  const std::int32_t needed = PlainDecodeUtf8ToUtf16(bytes, n, nullptr, 0);
  if (decode(bytes, n, nullptr, 0) != needed) Fail(form, 0);
  // Exact, one short and half (room runs out part-way).
  for (const std::int32_t capacity : {needed, needed - 1, needed / 2}) {
    if (capacity < 0) continue;
    std::vector<XmlChar> fast(static_cast<std::size_t>(capacity) + 1, 0x5555), plain(fast);
    const std::int32_t got = decode(bytes, n, fast.data(), capacity);
    if (got != PlainDecodeUtf8ToUtf16(bytes, n, plain.data(), capacity)) Fail(form, capacity);
    if (fast[static_cast<std::size_t>(capacity)] != 0x5555) Fail(form, capacity);
    for (std::int32_t i = 0; i < got; ++i) {
      if (fast[static_cast<std::size_t>(i)] != plain[static_cast<std::size_t>(i)]) Fail(form, capacity);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy: a read past the input is a read past an allocation.
  const std::vector<char> bytes(data, data + size);
#ifdef ZR_XML_SIMD_AVX2
  static const bool avx2 = CpuHasAvx2();
#endif
  for (std::size_t skip = 0; skip < 3 && skip <= bytes.size(); ++skip) {
    const char* b = bytes.data() + skip;
    const auto n = static_cast<std::int32_t>(bytes.size() - skip);
    // The library calls one of these two (DecodeUtf8ToUtf16).
    Compare("SSE2", DecodeUtf8ToUtf16Sse2, b, n);
#ifdef ZR_XML_SIMD_AVX2
    if (avx2) Compare("AVX2", DecodeUtf8ToUtf16Avx2, b, n);
#endif
  }
  return 0;
}
