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

std::int32_t FindTagEnd(const XmlChar* t, std::int32_t q, std::int32_t n, bool stopAtLt) {
#ifdef ZR_XML_SEARCH_SSE2
  const __m128i gt = _mm_set1_epi16(u'>'), eq = _mm_set1_epi16(u'='), dq = _mm_set1_epi16(u'"'), sq = _mm_set1_epi16(u'\'');
  const __m128i lt = _mm_set1_epi16(stopAtLt ? u'<' : u'>');
  XmlChar quote = 0;
  while (q + 8 <= n) {
    const __m128i units = detail::Load8(t, q);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, gt), _mm_cmpeq_epi16(units, eq)),
                               _mm_or_si128(_mm_cmpeq_epi16(units, dq), _mm_cmpeq_epi16(units, sq)));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi16(units, lt));
    // Two mask bits a unit: keep the low one of each.
    auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hit)) & 0x5555u;
    std::int32_t resume = q + 8;
    while (mask != 0) {
      const std::int32_t at = q + detail::LowestBit(mask) / 2;
      mask &= mask - 1;
      const XmlChar x = t[at];
      if (quote != 0) {
        if (x == quote) quote = 0;
        continue;
      }
      if (x == u'>' || (stopAtLt && x == u'<')) return at;
      if (x != u'=' || (at > 0 && t[at - 1] == u'=')) continue;  // a quote outside a value is ordinary
      // After "=": spaces, then a quote opens a value; anything else is
      // looked at as usual. Either way the search goes on from there.
      std::int32_t j = at + 1;
      while (j < n && IsXmlSpace(t[j])) ++j;
      if (j >= n) return n;
      if (IsQuoteUnit(t[j])) {
        quote = t[j];
        ++j;
      }
      resume = j;
      break;
    }
    q = resume;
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
