// The pieces the UTF-16 to UTF-8 encoder's SSE2 and AVX2 forms share: the
// one-character step both fall back to, and the 8-unit SSE2 block steps.
// Included by Utf16ToUtf8.cpp and Utf16ToUtf8Avx2.cpp only; everything here
// has internal linkage, so the copy built for AVX2 is never the one that
// the SSE2 form calls.
#pragma once

#include <cstdint>

#include "SimdForms.h"
#include "TextSearch.h"
#include "XmlTypes.h"

namespace zr::xml {
namespace {

// One character at i by the plain rule (an unpaired surrogate is U+FFFD, a
// pair one 4-byte sequence), i moved past it: its UTF-8 length, and its
// bytes written at o when o is given.
inline int EncodeCharacter(const XmlChar* s, std::int32_t n, std::int32_t& i, unsigned char* o) {
  std::uint32_t c = s[i++];
  if (c < 0x80) {
    if (o) o[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    if (o) {
      o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    return 2;
  }
  if (c - 0xD800u < 0x800u) {
    if (c < 0xDC00 && i < n && s[i] - 0xDC00u < 0x400u) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00u);
      if (o) {
        o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      }
      return 4;
    }
    c = 0xFFFD;
  }
  if (o) {
    o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  return 3;
}

// Lanes of 16 bits at the head of a byte mask (two bits a lane) that are set.
inline int LeadingUnits(std::uint32_t mask) { return detail::LowestBit(~mask) / 2; }

// The encoder's fill: fast blocks (`blocks`, which converts from i while the
// input holds a whole block and the target has room for its widest output,
// and returns where it stopped), then characters one at a time, each
// checked against the capacity, until blocks can go on. As the platform's
// conversion does, a target too small gives 0 and no partial result (its
// bytes are scratch); nothing is ever written past the capacity.
template <typename Blocks>
std::int32_t EncodeWith(Blocks blocks, const XmlChar* s, std::int32_t n, char* target, std::int32_t capacity) {
  auto* out = reinterpret_cast<unsigned char*>(target);
  std::int32_t produced = 0;
  for (std::int32_t i = 0; i < n;) {
    i = blocks(s, n, i, out, capacity, produced);
    // A block the fast forms do not take (a surrogate at its head), or the
    // last few units: the next 8 one at a time.
    for (const std::int32_t stop = n - i > 8 ? i + 8 : n; i < stop;) {
      std::int32_t at = i;
      const int bytes = EncodeCharacter(s, n, at, nullptr);
      if (bytes > capacity - produced) return 0;
      EncodeCharacter(s, n, i, out + produced);
      produced += bytes;
    }
  }
  return produced;
}

// The encoder's measure: blocks without a surrogate counted whole, a block
// with one a character at a time.
template <typename Count>
std::int32_t MeasureWith(Count count, const XmlChar* s, std::int32_t n) {
  std::int64_t produced = 0;
  for (std::int32_t i = 0; i < n;) {
    i = count(s, n, i, produced);
    for (const std::int32_t stop = n - i > 8 ? i + 8 : n; i < stop;) produced += EncodeCharacter(s, n, i, nullptr);
  }
  // A text of fewer than 2^31 units needs at most 3 bytes a unit; the
  // platform's conversion cannot report more than fits in its result.
  return produced <= INT32_MAX ? static_cast<std::int32_t>(produced) : 0;
}

#ifdef ZR_XML_SIMD_SSE2
// The 12 bytes of four 3-byte sequences held one to a 32-bit lane (the top
// byte zero), packed to the low end of the register.
inline __m128i PackThreeOfFour(__m128i words) {
  // In each 64-bit half, the second sequence moves down over the first's zero.
  const int first = 0x00FFFFFF, secondLow = static_cast<int>(0xFF000000u), secondHigh = 0xFFFF;
  const __m128i low = _mm_and_si128(words, _mm_set_epi32(0, first, 0, first));
  const __m128i second = _mm_set_epi32(secondHigh, secondLow, secondHigh, secondLow);
  const __m128i moved = _mm_and_si128(_mm_srli_epi64(words, 8), second);
  const __m128i halves = _mm_or_si128(low, moved);
  // Then the upper half's six bytes follow the lower half's six.
  return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

// Eight units as if each were of 0x800..0xFFFF: their 24 bytes of UTF-8.
inline void StoreThreeByteBlock(__m128i units, unsigned char* out) {
  const __m128i mask6 = _mm_set1_epi16(0x3F), mark = _mm_set1_epi16(0x80);
  const __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0));
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), mask6), mark);
  const __m128i last = _mm_or_si128(_mm_and_si128(units, mask6), mark);
  const __m128i firstTwo = _mm_or_si128(lead, _mm_slli_epi16(middle, 8));
  const __m128i a = PackThreeOfFour(_mm_unpacklo_epi16(firstTwo, last));
  const __m128i b = PackThreeOfFour(_mm_unpackhi_epi16(firstTwo, last));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(b, 4));
}

// Eight units as if each were of 0x80..0x7FF: their 16 bytes of UTF-8.
inline void StoreTwoByteBlock(__m128i units, unsigned char* out) {
  const __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0x00C0));
  const __m128i tail = _mm_slli_epi16(_mm_and_si128(units, _mm_set1_epi16(0x3F)), 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_or_si128(lead, tail), _mm_set1_epi16(static_cast<short>(0x8000))));
}

// The widths of eight units, two mask bits a unit: below 0x80, from 0x800
// up (unsigned compares through signed ones), and the surrogates.
struct BlockWidths {
  std::uint32_t ascii, wide, surrogate;
};
inline BlockWidths WidthsOf(__m128i units) {
  const __m128i u = _mm_xor_si128(units, _mm_set1_epi16(static_cast<short>(0x8000)));
  const __m128i ascii = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(0x8080)), u);
  const __m128i wide = _mm_cmpgt_epi16(u, _mm_set1_epi16(static_cast<short>(0x87FF)));
  const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
                                            _mm_set1_epi16(static_cast<short>(0xD800)));
  return {static_cast<std::uint32_t>(_mm_movemask_epi8(ascii)), static_cast<std::uint32_t>(_mm_movemask_epi8(wide)),
          static_cast<std::uint32_t>(_mm_movemask_epi8(surrogate))};
}

// One block of eight units whose head (at least its first unit) has one
// width and is no surrogate: the whole block converted as if all had that
// width, and only the head's bytes kept (the rest, still inside the room
// the caller holds, is written over next). The units taken, 0 when the
// block starts with a surrogate.
inline int EncodeBlockHead(__m128i units, unsigned char* out, std::int32_t& produced) {
  const BlockWidths w = WidthsOf(units);
  if (w.ascii & 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + produced), _mm_packus_epi16(units, units));
    const int k = LeadingUnits(w.ascii);
    produced += k;
    return k;
  }
  const std::uint32_t three = w.wide & ~w.surrogate & 0xFFFF;
  if (three & 1) {
    StoreThreeByteBlock(units, out + produced);
    const int k = LeadingUnits(three);
    produced += 3 * k;
    return k;
  }
  const std::uint32_t two = ~(w.ascii | w.wide) & 0xFFFF;
  if (two & 1) {
    StoreTwoByteBlock(units, out + produced);
    const int k = LeadingUnits(two);
    produced += 2 * k;
    return k;
  }
  return 0;
}

// UTF-8 bytes of eight units without a surrogate, added up in 16-bit lanes
// (each lane gains 0, 1 or 2 beyond the one byte a unit).
inline __m128i ExtraBytes(__m128i units, __m128i sums) {
  const __m128i u = _mm_xor_si128(units, _mm_set1_epi16(static_cast<short>(0x8000)));
  const __m128i ge80 = _mm_cmpgt_epi16(u, _mm_set1_epi16(static_cast<short>(0x807F)));
  const __m128i ge800 = _mm_cmpgt_epi16(u, _mm_set1_epi16(static_cast<short>(0x87FF)));
  return _mm_sub_epi16(_mm_sub_epi16(sums, ge80), ge800);
}

// The sum of four 32-bit lanes, and of eight 16-bit ones (each below 2^15).
inline std::int64_t SumOfLanes32(__m128i sums) {
  const __m128i halves = _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
  return _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_srli_si128(halves, 4)));
}
inline std::int64_t SumOfLanes(__m128i sums) { return SumOfLanes32(_mm_madd_epi16(sums, _mm_set1_epi16(1))); }

inline bool HasSurrogate(__m128i units) {
  return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
                                           _mm_set1_epi16(static_cast<short>(0xD800)))) != 0;
}
#endif

}  // namespace
}  // namespace zr::xml
