// UTF-16 to UTF-8 with AVX2: ASCII 32 units a step, otherwise the head of
// a 16-unit block that has one width at once; measuring counts 16 units a
// step. Built for AVX2 (GCC and clang: -mavx2; MSVC takes the intrinsics as
// they are) and called only where CpuHasAvx2() holds. 32-bit MinGW builds
// the file with stack realignment as well: a thread Windows starts may
// hold a stack aligned to 4 bytes only.
#include "Utf16ToUtf8.h"

#ifdef ZR_XML_SIMD_AVX2
#include <immintrin.h>

#include "Utf16ToUtf8Blocks.h"

namespace zr::xml {

namespace {

inline __m256i Load(const XmlChar* s) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)); }

// Lanes of 16 bits at the head of a 32-bit mask (two bits a lane) that are set.
inline int LeadingUnits32(std::uint32_t mask) { return mask == 0xFFFFFFFFu ? 16 : LeadingUnits(mask); }

// Sixteen units as if each were of 0x800..0xFFFF: their 48 bytes.
inline void StoreThreeByteBlock16(__m256i units, unsigned char* out) {
  const __m256i mask6 = _mm256_set1_epi16(0x3F), mark = _mm256_set1_epi16(0x80);
  const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(units, 12), _mm256_set1_epi16(0xE0));
  const __m256i middle = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(units, 6), mask6), mark);
  const __m256i last = _mm256_or_si256(_mm256_and_si256(units, mask6), mark);
  // Each unit's first two bytes in its lane of x, its last in the low byte of y.
  const __m256i x = _mm256_or_si256(lead, _mm256_slli_epi16(middle, 8));
  const __m256i y = last;
  // Per 128-bit half (eight units, 24 bytes): bytes 0-15 and 16-23.
  const __m256i fromX0 = _mm256_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10,
                                          0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
  const __m256i fromY0 = _mm256_setr_epi8(-1, -1, 0, -1, -1, 2, -1, -1, 4, -1, -1, 6, -1, -1, 8, -1,
                                          -1, -1, 0, -1, -1, 2, -1, -1, 4, -1, -1, 6, -1, -1, 8, -1);
  const __m256i fromX1 = _mm256_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i fromY1 = _mm256_setr_epi8(-1, 10, -1, -1, 12, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, 10, -1, -1, 12, -1, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(x, fromX0), _mm256_shuffle_epi8(y, fromY0));
  const __m256i rest = _mm256_or_si256(_mm256_shuffle_epi8(x, fromX1), _mm256_shuffle_epi8(y, fromY1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(head));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(rest));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(head, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(rest, 1));
}

// Sixteen units as if each were of 0x80..0x7FF: their 32 bytes.
inline void StoreTwoByteBlock16(__m256i units, unsigned char* out) {
  const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(units, 6), _mm256_set1_epi16(0x00C0));
  const __m256i tail = _mm256_slli_epi16(_mm256_and_si256(units, _mm256_set1_epi16(0x3F)), 8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_or_si256(_mm256_or_si256(lead, tail), _mm256_set1_epi16(static_cast<short>(0x8000))));
}

// As EncodeBlockHead, for sixteen units: the units taken, 0 at a surrogate.
inline int EncodeBlockHead16(__m256i units, unsigned char* out, std::int32_t& produced) {
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i u = _mm256_xor_si256(units, bias);
  const auto ascii = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(0x8080)), u)));
  if (ascii & 1) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(units, units), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + produced), _mm256_castsi256_si128(packed));
    const int k = LeadingUnits32(ascii);
    produced += k;
    return k;
  }
  const auto wide = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(u, _mm256_set1_epi16(static_cast<short>(0x87FF)))));
  const auto surrogate = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(
      _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))), _mm256_set1_epi16(static_cast<short>(0xD800)))));
  const std::uint32_t three = wide & ~surrogate;
  if (three & 1) {
    StoreThreeByteBlock16(units, out + produced);
    const int k = LeadingUnits32(three);
    produced += 3 * k;
    return k;
  }
  const std::uint32_t two = ~(ascii | wide);
  if (two & 1) {
    StoreTwoByteBlock16(units, out + produced);
    const int k = LeadingUnits32(two);
    produced += 2 * k;
    return k;
  }
  return 0;
}

std::int32_t BlocksAvx2(const XmlChar* s, std::int32_t n, std::int32_t i, unsigned char* out, std::int32_t capacity,
                        std::int32_t& produced) {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  while (n - i >= 16 && capacity - produced >= 48) {
    const __m256i a = Load(s + i);
    if (n - i >= 32) {
      const __m256i b = Load(s + i + 16);
      if (_mm256_testz_si256(_mm256_or_si256(a, b), high)) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + produced), packed);
        produced += 32;
        i += 32;
        continue;
      }
    }
    const int k = EncodeBlockHead16(a, out, produced);
    if (k == 0) break;
    i += k;
  }
  return i;
}

// Adds each unit's bytes beyond the first to `sums` (16-bit lanes); false,
// adding nothing, when a unit is a surrogate.
inline bool AddExtraBytes(__m256i a, __m256i& sums) {
  const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(a, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                               _mm256_set1_epi16(static_cast<short>(0xD800)));
  if (!_mm256_testz_si256(surrogate, surrogate)) return false;
  const __m256i u = _mm256_xor_si256(a, _mm256_set1_epi16(static_cast<short>(0x8000)));
  const __m256i ge80 = _mm256_cmpgt_epi16(u, _mm256_set1_epi16(static_cast<short>(0x807F)));
  const __m256i ge800 = _mm256_cmpgt_epi16(u, _mm256_set1_epi16(static_cast<short>(0x87FF)));
  sums = _mm256_sub_epi16(_mm256_sub_epi16(sums, ge80), ge800);
  return true;
}

std::int32_t CountAvx2(const XmlChar* s, std::int32_t n, std::int32_t i, std::int64_t& produced) {
  const std::int32_t from = i;
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  __m256i sums = _mm256_setzero_si256(), more = _mm256_setzero_si256();
  const auto flush = [&] {
    const __m256i pairs = _mm256_add_epi32(_mm256_madd_epi16(sums, _mm256_set1_epi16(1)), _mm256_madd_epi16(more, _mm256_set1_epi16(1)));
    produced += SumOfLanes32(_mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)));
    sums = more = _mm256_setzero_si256();
  };
  // 32 units a step, ASCII without any arithmetic; a lane gains at most 2 a
  // step, so 8192 steps stay inside 16 bits.
  for (int steps = 0; n - i >= 32; i += 32) {
    const __m256i a = Load(s + i), b = Load(s + i + 16);
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) {
      __m256i sumsA = sums;
      if (!AddExtraBytes(a, sumsA)) break;
      __m256i moreB = more;
      if (!AddExtraBytes(b, moreB)) {
        sums = sumsA;
        i += 16;
        break;
      }
      sums = sumsA;
      more = moreB;
    }
    if (++steps == 8192) {
      flush();
      steps = 0;
    }
  }
  if (n - i >= 16 && AddExtraBytes(Load(s + i), sums)) i += 16;
  flush();
  produced += i - from;
  return i;
}

}  // namespace

std::int32_t EncodeUtf8FromUtf16Avx2(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity) {
  if (target == nullptr) return MeasureWith(CountAvx2, source, length);
  return EncodeWith(BlocksAvx2, source, length, target, capacity);
}

}  // namespace zr::xml
#endif
