// Searching UTF-16 text for the next of a few markup characters: the
// scanner's hot loops. The fast form compares 8 units at a time (SSE2 where
// the compiler targets it); the plain form, one unit at a time, is the
// reference it must match, and the fallback everywhere else.
#pragma once

#include <cstdint>

#include "XmlTypes.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZR_XML_SEARCH_SSE2 1
#endif

namespace zr::xml {

// The first offset from q below n holding one of set[0..K-1]; n when none.
// The reference the fast forms below are held to.
template <int K>
std::int32_t FindAnyPlain(const XmlChar* t, std::int32_t q, std::int32_t n, const XmlChar (&set)[K]) {
  for (; q < n; ++q) {
    for (int k = 0; k < K; ++k) {
      if (t[q] == set[k]) return q;
    }
  }
  return n;
}

namespace detail {
// Index of the lowest set bit of a nonzero mask: one instruction where the
// compiler offers it (the bit walks chain these), a table lookup elsewhere.
inline int LowestBit(std::uint32_t mask) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctz(mask);
#else
  static const int kDeBruijn[32] = {0,  1,  28, 2,  29, 14, 24, 3,  30, 22, 20, 15, 25, 17, 4,  8,
                                    31, 27, 13, 23, 21, 19, 16, 7,  26, 12, 18, 6,  11, 5,  10, 9};
  return kDeBruijn[((mask & (0u - mask)) * 0x077CB531u) >> 27];
#endif
}
}  // namespace detail

#ifdef ZR_XML_SEARCH_SSE2
namespace detail {
// Offset of the first unit of the 8 at t + q that `hit` marks, or -1.
inline std::int32_t FirstHit(__m128i hit, std::int32_t q) {
  const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
  return mask != 0 ? q + LowestBit(mask) / 2 : -1;
}
inline __m128i Load8(const XmlChar* t, std::int32_t q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + q)); }
inline __m128i Equal(__m128i units, XmlChar c) { return _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(c))); }
}  // namespace detail
#endif

// The fast forms for one, two and three characters. A short first step
// one unit at a time serves the many short spans (names, values) cheaply.
inline std::int32_t FindUnit(const XmlChar* t, std::int32_t q, std::int32_t n, XmlChar a) {
  for (const std::int32_t stop = q + 4 < n ? q + 4 : n; q < stop; ++q) {
    if (t[q] == a) return q;
  }
#ifdef ZR_XML_SEARCH_SSE2
  for (; q + 8 <= n; q += 8) {
    const std::int32_t at = detail::FirstHit(detail::Equal(detail::Load8(t, q), a), q);
    if (at >= 0) return at;
  }
#endif
  for (; q < n; ++q) {
    if (t[q] == a) return q;
  }
  return n;
}

// FindUnit for the text between tags: an indent or a few words more often
// than a unit or two, so no first step one unit at a time; 16 units a step.
inline std::int32_t FindUnitFar(const XmlChar* t, std::int32_t q, std::int32_t n, XmlChar a) {
#ifdef ZR_XML_SEARCH_SSE2
  const __m128i x = _mm_set1_epi16(static_cast<short>(a));
  for (; q + 16 <= n; q += 16) {
    const __m128i hit = _mm_packs_epi16(_mm_cmpeq_epi16(detail::Load8(t, q), x), _mm_cmpeq_epi16(detail::Load8(t, q + 8), x));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
    if (mask != 0) return q + detail::LowestBit(mask);
  }
#endif
  return FindUnit(t, q, n, a);
}

inline std::int32_t FindUnit2(const XmlChar* t, std::int32_t q, std::int32_t n, XmlChar a, XmlChar b) {
  for (const std::int32_t stop = q + 4 < n ? q + 4 : n; q < stop; ++q) {
    if (t[q] == a || t[q] == b) return q;
  }
#ifdef ZR_XML_SEARCH_SSE2
  for (; q + 8 <= n; q += 8) {
    const __m128i units = detail::Load8(t, q);
    const std::int32_t at = detail::FirstHit(_mm_or_si128(detail::Equal(units, a), detail::Equal(units, b)), q);
    if (at >= 0) return at;
  }
#endif
  for (; q < n; ++q) {
    if (t[q] == a || t[q] == b) return q;
  }
  return n;
}

inline std::int32_t FindUnit3(const XmlChar* t, std::int32_t q, std::int32_t n, XmlChar a, XmlChar b, XmlChar c) {
  for (const std::int32_t stop = q + 4 < n ? q + 4 : n; q < stop; ++q) {
    if (t[q] == a || t[q] == b || t[q] == c) return q;
  }
#ifdef ZR_XML_SEARCH_SSE2
  for (; q + 8 <= n; q += 8) {
    const __m128i units = detail::Load8(t, q);
    const __m128i hit = _mm_or_si128(_mm_or_si128(detail::Equal(units, a), detail::Equal(units, b)), detail::Equal(units, c));
    const std::int32_t at = detail::FirstHit(hit, q);
    if (at >= 0) return at;
  }
#endif
  for (; q < n; ++q) {
    if (t[q] == a || t[q] == b || t[q] == c) return q;
  }
  return n;
}

// The fast form of FindAnyPlain for a set of any size (the entity encoder's
// five characters of attribute text).
template <int K>
std::int32_t FindAnyOf(const XmlChar* t, std::int32_t q, std::int32_t n, const XmlChar (&set)[K]) {
#ifdef ZR_XML_SEARCH_SSE2
  if (n - q >= 8) {
    const auto hits = [&set](__m128i units) {
      __m128i hit = detail::Equal(units, set[0]);
      for (int k = 1; k < K; ++k) hit = _mm_or_si128(hit, detail::Equal(units, set[k]));
      return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
    };
    for (; q + 8 <= n; q += 8) {
      if (const std::uint32_t mask = hits(detail::Load8(t, q))) return q + detail::LowestBit(mask) / 2;
    }
    if (q == n) return n;
    // The last few units: the 8 that end the text, less those already seen.
    const std::int32_t base = n - 8;
    const std::uint32_t mask = hits(detail::Load8(t, base)) & (0xFFFFu << (2 * (q - base)));
    return mask != 0 ? base + detail::LowestBit(mask) / 2 : n;
  }
#endif
  for (; q < n; ++q) {
    for (int k = 0; k < K; ++k) {
      if (t[q] == set[k]) return q;
    }
  }
  return n;
}

// The first offset from q below n that ends a tag's name: a space, "/" or
// ">"; n when none. The plain form is FindAnyPlain with those six units.
inline std::int32_t FindNameEnd(const XmlChar* t, std::int32_t q, std::int32_t n) {
#ifdef ZR_XML_SEARCH_SSE2
  for (; q + 8 <= n; q += 8) {
    const __m128i units = detail::Load8(t, q);
    const __m128i space = _mm_or_si128(_mm_or_si128(detail::Equal(units, u' '), detail::Equal(units, u'\t')),
                                       _mm_or_si128(detail::Equal(units, u'\n'), detail::Equal(units, u'\r')));
    const __m128i hit = _mm_or_si128(space, _mm_or_si128(detail::Equal(units, u'/'), detail::Equal(units, u'>')));
    const std::int32_t at = detail::FirstHit(hit, q);
    if (at >= 0) return at;
  }
#endif
  for (; q < n; ++q) {
    const XmlChar c = t[q];
    if (IsXmlSpace(c) || c == u'/' || c == u'>') return q;
  }
  return n;
}

// The first ">" from q that is not inside a quoted attribute value (with
// `stopAtLt`, a "<" ends it first); n when the text ends first. A value is
// quoted when the first character that is not a space after an "=" (one not
// directly after another "=") is a quote; a quote anywhere else is an
// ordinary character. FindTagEndPlain is the reference.
std::int32_t FindTagEnd(const XmlChar* t, std::int32_t q, std::int32_t n, bool stopAtLt);
std::int32_t FindTagEndPlain(const XmlChar* t, std::int32_t q, std::int32_t n, bool stopAtLt);

}  // namespace zr::xml
