// UTF-16 to UTF-8, the form saving runs (the portable platform backend's
// code page 65001): ASCII 16 units a step, otherwise the head of an 8-unit
// block that has one width (1, 2 or 3 bytes a unit) at once, a surrogate
// one character at a time; measuring counts blocks without a surrogate
// whole. The AVX2 form (Utf16ToUtf8Avx2.cpp) does the same twice as wide
// and is chosen once, where the processor and the system allow it.
#include "Utf16ToUtf8.h"

#include "CpuFeatures.h"
#include "Utf16ToUtf8Blocks.h"
#include "Utf8Codec.h"

namespace zr::xml {

#ifdef ZR_XML_SIMD_SSE2
namespace {

inline __m128i Load(const XmlChar* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }

std::int32_t BlocksSse2(const XmlChar* s, std::int32_t n, std::int32_t i, unsigned char* out, std::int32_t capacity,
                        std::int32_t& produced) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (n - i >= 8 && capacity - produced >= 24) {
    const __m128i a = Load(s + i);
    if (n - i >= 16) {
      const __m128i b = Load(s + i + 8);
      const __m128i either = _mm_and_si128(_mm_or_si128(a, b), high);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(either, _mm_setzero_si128())) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + produced), _mm_packus_epi16(a, b));
        produced += 16;
        i += 16;
        continue;
      }
    }
    const int k = EncodeBlockHead(a, out, produced);
    if (k == 0) break;
    i += k;
  }
  return i;
}

std::int32_t CountSse2(const XmlChar* s, std::int32_t n, std::int32_t i, std::int64_t& produced) {
  const std::int32_t from = i;
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  __m128i sums = _mm_setzero_si128(), more = _mm_setzero_si128();
  const auto flush = [&] {
    produced += SumOfLanes(sums) + SumOfLanes(more);
    sums = more = _mm_setzero_si128();
  };
  // 16 units a step, ASCII without any arithmetic; a lane gains at most 2 a
  // step, so 8192 steps stay inside 16 bits.
  for (int steps = 0; n - i >= 16; i += 16) {
    const __m128i a = Load(s + i), b = Load(s + i + 8);
    const __m128i either = _mm_and_si128(_mm_or_si128(a, b), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(either, _mm_setzero_si128())) != 0xFFFF) {
      if (HasSurrogate(a)) break;
      if (HasSurrogate(b)) {
        sums = ExtraBytes(a, sums);
        i += 8;
        break;
      }
      sums = ExtraBytes(a, sums);
      more = ExtraBytes(b, more);
    }
    if (++steps == 8192) {
      flush();
      steps = 0;
    }
  }
  if (n - i >= 8 && !HasSurrogate(Load(s + i))) {
    sums = ExtraBytes(Load(s + i), sums);
    i += 8;
  }
  flush();
  produced += i - from;
  return i;
}

}  // namespace

std::int32_t EncodeUtf8FromUtf16Sse2(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity) {
  if (target == nullptr) return MeasureWith(CountSse2, source, length);
  return EncodeWith(BlocksSse2, source, length, target, capacity);
}
#endif

std::int32_t EncodeUtf8FromUtf16(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity) {
#if defined(ZR_XML_SIMD_AVX2)
  static const auto best = CpuHasAvx2() ? EncodeUtf8FromUtf16Avx2 : EncodeUtf8FromUtf16Sse2;
  return best(source, length, target, capacity);
#elif defined(ZR_XML_SIMD_SSE2)
  return EncodeUtf8FromUtf16Sse2(source, length, target, capacity);
#else
  return PlainEncodeUtf8FromUtf16(source, length, target, capacity);
#endif
}

}  // namespace zr::xml
