// The end of a tag, the scanner's hottest search: the plain form one unit
// at a time, and the fast form that visits only the units that can matter.
#include "TextSearch.h"

namespace zr::xml {

namespace {
bool IsQuoteUnit(XmlChar c) { return c == u'"' || c == u'\''; }
}  // namespace

std::int32_t FindTagEndPlain(const XmlChar* t, std::int32_t q, std::int32_t n, bool stopAtLt) {
  XmlChar quote = 0;
  bool afterEquals = false;
  for (; q < n; ++q) {
    const XmlChar x = t[q];
    if (quote != 0) {
      if (x == quote) quote = 0;
      continue;
    }
    if (afterEquals) {
      if (IsXmlSpace(x)) continue;
      afterEquals = false;
      if (IsQuoteUnit(x)) {
        quote = x;
        continue;
      }
    }
    if (x == u'>') return q;
    if (stopAtLt && x == u'<') return q;
    if (x == u'=' && !(q > 0 && t[q - 1] == u'=')) afterEquals = true;
  }
  return n;
}

#ifdef ZR_XML_SEARCH_SSE2
namespace {

// One bit a unit for 32 units: 16-bit compares packed to bytes, so one
// movemask gives 16 units.
inline std::uint32_t Bits32(__m128i a, __m128i b, __m128i c, __m128i d) {
  const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
  const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(c, d)));
  return low | (high << 16);
}

// The units of one 32-unit block that the tag end rule looks at.
struct TagBlock {
  std::uint32_t end;     // ">" (and "<" when it ends the tag)
  std::uint32_t equals;  // "="
  std::uint32_t dquote;
  std::uint32_t squote;
};

inline TagBlock ReadTagBlock(const XmlChar* t, std::int32_t b, __m128i gt, __m128i lt) {
  const __m128i u0 = detail::Load8(t, b), u1 = detail::Load8(t, b + 8), u2 = detail::Load8(t, b + 16),
                u3 = detail::Load8(t, b + 24);
  const __m128i eq = _mm_set1_epi16(u'='), dq = _mm_set1_epi16(u'"'), sq = _mm_set1_epi16(u'\'');
  TagBlock k;
  k.end = Bits32(_mm_or_si128(_mm_cmpeq_epi16(u0, gt), _mm_cmpeq_epi16(u0, lt)),
                 _mm_or_si128(_mm_cmpeq_epi16(u1, gt), _mm_cmpeq_epi16(u1, lt)),
                 _mm_or_si128(_mm_cmpeq_epi16(u2, gt), _mm_cmpeq_epi16(u2, lt)),
                 _mm_or_si128(_mm_cmpeq_epi16(u3, gt), _mm_cmpeq_epi16(u3, lt)));
  k.equals = Bits32(_mm_cmpeq_epi16(u0, eq), _mm_cmpeq_epi16(u1, eq), _mm_cmpeq_epi16(u2, eq), _mm_cmpeq_epi16(u3, eq));
  k.dquote = Bits32(_mm_cmpeq_epi16(u0, dq), _mm_cmpeq_epi16(u1, dq), _mm_cmpeq_epi16(u2, dq), _mm_cmpeq_epi16(u3, dq));
  k.squote = Bits32(_mm_cmpeq_epi16(u0, sq), _mm_cmpeq_epi16(u1, sq), _mm_cmpeq_epi16(u2, sq), _mm_cmpeq_epi16(u3, sq));
  return k;
}

// The bits of a block from unit i on (i below 32).
inline std::uint32_t From(std::uint32_t mask, std::int32_t i) { return mask & (~0u << i); }

}  // namespace
#endif

// The fast form reads 32 units into masks once and walks their bits: a
// value's closing quote, the next "=" and the end all come from the same
// masks, so a tag full of short attributes costs a few bit steps each.
std::int32_t FindTagEnd(const XmlChar* t, std::int32_t q, std::int32_t n, bool stopAtLt) {
  // The end straight after a name, the most common case, without a block.
  if (q < n && (t[q] == u'>' || (stopAtLt && t[q] == u'<'))) return q;
#ifdef ZR_XML_SEARCH_SSE2
  const __m128i gt = _mm_set1_epi16(u'>');
  const __m128i lt = _mm_set1_epi16(stopAtLt ? u'<' : u'>');
  XmlChar quote = 0;  // inside a value that this quote closes
  while (q + 32 <= n) {
    const std::int32_t b = q;
    const TagBlock k = ReadTagBlock(t, b, gt, lt);
    std::int32_t i = 0;  // the walk's place in the block
    for (;;) {
      if (quote != 0) {
        const std::uint32_t close = From(quote == u'"' ? k.dquote : k.squote, i);
        if (close == 0) {
          i = 32;
          break;
        }
        i = detail::LowestBit(close) + 1;
        quote = 0;
        if (i >= 32) break;
      }
      const std::uint32_t next = From(k.end | k.equals, i);
      if (next == 0) {
        i = 32;
        break;
      }
      i = detail::LowestBit(next);
      if (k.end & (1u << i)) return b + i;
      // An "=" directly after another is an ordinary character.
      const bool repeated = i > 0 ? (k.equals >> (i - 1)) & 1u : b + i > 0 && t[b + i - 1] == u'=';
      if (repeated) {
        ++i;
        if (i >= 32) break;
        continue;
      }
      // After "=": spaces, then a quote opens a value; anything else is
      // looked at as usual. Mostly the quote follows at once.
      if (i < 31) {
        const std::uint32_t after = 2u << i;
        if ((k.dquote | k.squote) & after) {
          quote = (k.dquote & after) ? u'"' : u'\'';
          i += 2;
          if (i >= 32) break;
          continue;
        }
      }
      std::int32_t j = b + i + 1;
      while (j < n && IsXmlSpace(t[j])) ++j;
      if (j >= n) return n;
      if (IsQuoteUnit(t[j])) {
        quote = t[j];
        ++j;
      }
      i = j - b;
      if (i >= 32) break;
    }
    q = b + i;
  }
  // The last few units: the plain form, from the state reached.
  if (quote != 0) {
    while (q < n && t[q] != quote) ++q;
    if (q >= n) return n;
    ++q;
  }
#endif
  return FindTagEndPlain(t, q, n, stopAtLt);
}

}  // namespace zr::xml
