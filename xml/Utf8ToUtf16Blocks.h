// The pieces the UTF-8 to UTF-16 decoder's forms share, and the plain
// character step they and the plain form take. Included by Utf8Codec.cpp,
// Utf8ToUtf16.cpp and Utf8ToUtf16Avx2.cpp only; everything here has internal
// linkage, so the copy built for AVX2 is never the one another form calls.
#pragma once

#include <cstdint>

#include "SimdForms.h"
#include "TextSearch.h"
#include "Utf8Codec.h"

namespace zr::xml {
namespace {

#ifdef ZR_XML_SIMD_SSE2
// Lanes of 16 bits at the head of a byte mask (two bits a lane) that are set.
inline int LeadingLanes(int mask) { return detail::LowestBit(~static_cast<std::uint32_t>(mask)) / 2; }

#endif

// One character of UTF-8 at i: its code point (U+FFFD for a malformed
// sequence, which consumes one byte), i moved past it.
inline std::uint32_t NextUtf8(const unsigned char* s, std::int32_t length, std::int32_t& i) {
  const unsigned char b = s[i];
  if (b < 0x80) {
    ++i;
    return b;
  }
  const int n = WellFormedUtf8Length(s + i, length - i);
  if (n == 0) {
    ++i;
    return 0xFFFD;
  }
  std::uint32_t c = n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (int k = 1; k < n; ++k) c = (c << 6) | (s[i + k] & 0x3Fu);
  i += n;
  return c;
}

// Writes c as UTF-16; false when it does not fit.
inline bool PutUtf16(std::uint32_t c, XmlChar* target, std::int32_t capacity, std::int32_t& produced) {
  if (c >= 0x10000) {
    if (produced + 2 > capacity) return false;
    target[produced] = static_cast<XmlChar>(0xD800 + ((c - 0x10000) >> 10));
    target[produced + 1] = static_cast<XmlChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
    produced += 2;
    return true;
  }
  if (produced + 1 > capacity) return false;
  target[produced++] = static_cast<XmlChar>(c);
  return true;
}

#ifdef ZR_XML_SIMD_SSE2
// 16 bytes below 0x80 as 16 units.
inline void StoreWidened(__m128i bytes, XmlChar* out) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
}

// The inverse of the encoder's PackThreeOfFour (Utf16ToUtf8Blocks.h): the
// 12 low bytes as four 3-byte groups, one to a 32-bit lane (the top byte zero).
inline __m128i SpreadThreeOfFour(__m128i bytes) {
  const __m128i halves = _mm_unpacklo_epi64(bytes, _mm_srli_si128(bytes, 6));
  const __m128i first = _mm_and_si128(halves, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
  const __m128i second = _mm_and_si128(_mm_slli_epi64(halves, 8), _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0));
  return _mm_or_si128(first, second);
}

// Four 3-byte groups, one to a 32-bit lane, decoded: the code points, and
// in `good` all ones where the group is a well-formed sequence of
// U+0800..U+FFFF outside the surrogates.
inline __m128i DecodeThreeOfFour(__m128i groups, __m128i& good) {
  const __m128i form = _mm_cmpeq_epi32(_mm_and_si128(groups, _mm_set1_epi32(0x00C0C0F0)), _mm_set1_epi32(0x008080E0));
  const __m128i c = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(groups, _mm_set1_epi32(0x0F)), 12),
                                              _mm_and_si128(_mm_srli_epi32(groups, 2), _mm_set1_epi32(0xFC0))),
                                 _mm_and_si128(_mm_srli_epi32(groups, 16), _mm_set1_epi32(0x3F)));
  const __m128i surrogate = _mm_cmpeq_epi32(_mm_and_si128(c, _mm_set1_epi32(0xF800)), _mm_set1_epi32(0xD800));
  const __m128i refused = _mm_or_si128(_mm_cmplt_epi32(c, _mm_set1_epi32(0x800)), surrogate);
  good = _mm_andnot_si128(refused, form);
  // Sign-extended from 16 bits, so that the signed pack keeps each unit.
  return _mm_srai_epi32(_mm_slli_epi32(c, 16), 16);
}
#endif

// Takes the run of 3-byte sequences (U+0800..U+FFFF, no surrogate) at i,
// as far as the target has room; the new i. With SSE2, eight at a time
// while 28 bytes are readable, the head of a block that ends the run kept;
// then one at a time, the checks of each folded into one test.
inline std::int32_t ThreeByteRun(const unsigned char* s, std::int32_t length, std::int32_t i, XmlChar* target,
                                 std::int32_t capacity, std::int32_t& produced) {
#ifdef ZR_XML_SIMD_SSE2
  // Only where the eighth sequence's first byte is a lead of the form too:
  // a short run (a word between markup) costs less one at a time.
  while (length - i >= 28 && (!target || capacity - produced >= 8) && (s[i + 21] & 0xF0) == 0xE0) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 12));
    __m128i goodLow, goodHigh;
    const __m128i low = DecodeThreeOfFour(SpreadThreeOfFour(first), goodLow);
    const __m128i high = DecodeThreeOfFour(SpreadThreeOfFour(next), goodHigh);
    if (target) _mm_storeu_si128(reinterpret_cast<__m128i*>(target + produced), _mm_packs_epi32(low, high));
    const int good = _mm_movemask_epi8(_mm_packs_epi32(goodLow, goodHigh));
    if (good == 0xFFFF) {
      produced += 8;
      i += 24;
      continue;
    }
    const int k = LeadingLanes(good);
    produced += k;
    return i + 3 * k;
  }
#endif
  std::int32_t count = (length - i) / 3;
  if (target && capacity - produced < count) count = capacity - produced;
  std::int32_t k = 0;
  for (; k < count; ++k, i += 3) {
    const std::uint32_t b0 = s[i], b1 = s[i + 1], b2 = s[i + 2];
    const std::uint32_t c = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    const std::uint32_t malformed = ((b0 & 0xF0u) ^ 0xE0u) | ((b1 & 0xC0u) ^ 0x80u) | ((b2 & 0xC0u) ^ 0x80u);
    // Below 0x800 (overlong) or a surrogate: c >> 11 is 0 or 0x1B.
    if ((malformed | ((0x08000001u >> (c >> 11)) & 1u)) != 0) break;
    if (target) target[produced + k] = static_cast<XmlChar>(c);
  }
  produced += k;
  return i;
}

// The decoder's form: `wideAscii` takes whole blocks of ASCII from i where a
// form has a wider step for them (returning the new i; the SSE2 form takes
// them 16 bytes at a time below), then everything as the SSE2 form does.
template <typename WideAscii>
std::int32_t DecodeWith(WideAscii wideAscii, const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  std::int32_t produced = 0;
  std::int32_t i = 0;
  while (i < length) {
    i = wideAscii(s, length, i, target, capacity, produced);
    if (i >= length) break;
    const std::int32_t blockEnd = i + 16 <= length ? i + 16 : length;
#ifdef ZR_XML_SIMD_SSE2
    if (blockEnd - i == 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
      if (mask == 0) {
        if (target) {
          if (produced + 16 > capacity) return 0;
          StoreWidened(bytes, target + produced);
        }
        produced += 16;
        i += 16;
        continue;
      }
      // The ASCII before the first other byte goes at once (the block's
      // other units are scratch, overwritten next), where all 16 fit.
      const int ascii = detail::LowestBit(mask);
      if (ascii > 0 && (!target || capacity - produced >= 16)) {
        if (target) StoreWidened(bytes, target + produced);
        produced += ascii;
        i += ascii;
      }
    }
#endif
    // The rest of the block a character at a time, but a run of 3-byte
    // sequences (CJK text) taken whole, however far past the block it goes.
    // Room for the rest at its widest (a unit a byte, a 4-byte sequence
    // ending past it giving 2): no check per character.
    const bool room = !target || static_cast<std::int64_t>(produced) + (blockEnd - i) + 4 <= capacity;
#ifdef ZR_XML_SIMD_SSE2
    // After other characters, ASCII again: back to whole blocks.
    const auto asciiAgain = [&] { return i < blockEnd && s[i] < 0x80 && length - i >= 16; };
#endif
    while (i < blockEnd) {
      const unsigned char b = s[i];
      std::uint32_t c;
      if (b < 0x80) {
        c = b;
        ++i;
      } else if ((b & 0xF0) == 0xE0) {
        const std::int32_t from = i;
        i = ThreeByteRun(s, length, i, target, capacity, produced);
        if (i != from) {
#ifdef ZR_XML_SIMD_SSE2
          if (asciiAgain()) break;
#endif
          continue;
        }
        c = NextUtf8(s, length, i);  // malformed, or no room left
      } else if (b >= 0xC2 && b <= 0xDF && i + 1 < length && (s[i + 1] & 0xC0) == 0x80) {
        c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
        i += 2;
      } else {
        c = NextUtf8(s, length, i);
      }
      if (!target) {
        produced += c >= 0x10000 ? 2 : 1;
      } else if (room && c < 0x10000) {
        target[produced++] = static_cast<XmlChar>(c);
      } else if (!PutUtf16(c, target, capacity, produced)) {
        return 0;
      }
#ifdef ZR_XML_SIMD_SSE2
      if (b >= 0x80 && asciiAgain()) break;
#endif
    }
  }
  return produced;
}


}  // namespace
}  // namespace zr::xml
