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

// The units of one 32-unit block that the tag end rule looks at, one bit a
// unit.
struct TagBlock {
  std::uint32_t end;     // ">" (and "<" when it ends the tag)
  std::uint32_t equals;  // "="
  std::uint32_t dquote;
  std::uint32_t squote;
};

// The units are first narrowed to bytes with unsigned saturation: a unit
// above 0xFF becomes 0x00 or 0xFF, which none of the characters sought is,
// so a byte compare stands for the unit compare.
inline std::uint32_t Bits32(__m128i low, __m128i high, XmlChar c) {
  const __m128i x = _mm_set1_epi8(static_cast<char>(c));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, x))) |
         (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, x))) << 16);
}

inline TagBlock ReadTagBlock(const XmlChar* t, std::int32_t b, bool stopAtLt) {
  const __m128i low = _mm_packus_epi16(detail::Load8(t, b), detail::Load8(t, b + 8));
  const __m128i high = _mm_packus_epi16(detail::Load8(t, b + 16), detail::Load8(t, b + 24));
  TagBlock k;
  k.end = Bits32(low, high, u'>');
  if (stopAtLt) k.end |= Bits32(low, high, u'<');
  k.equals = Bits32(low, high, u'=');
  k.dquote = Bits32(low, high, u'"');
  k.squote = Bits32(low, high, u'\'');
  return k;
}

// The bits of a block from unit i on (i below 32).
inline std::uint32_t From(std::uint32_t mask, std::int32_t i) { return mask & (~0u << i); }

// Bit i: whether an odd number of the mask's bits lie at or below i.
inline std::uint32_t PrefixParity(std::uint32_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  return x;
}

}  // namespace
#endif

// The fast form reads 32 units into masks at a time. Mostly a block is
// settled from the masks alone (below); otherwise their bits are walked: a
// value's closing quote, the next "=" and the end all come from the same
// masks, a few bit steps an attribute.
std::int32_t FindTagEnd(const XmlChar* t, std::int32_t q, std::int32_t n, bool stopAtLt) {
  // The end straight after a name, the most common case, without a block.
  if (q < n && (t[q] == u'>' || (stopAtLt && t[q] == u'<'))) return q;
#ifdef ZR_XML_SEARCH_SSE2
  if (q + 16 <= n) {
    // A short tag (a name and an attribute or two) ends within the next 16
    // units: when a ">" lies among them, the plain rule up to it settles the
    // tag for less than a block costs. The plain form decides each unit from
    // the units before it only, so an end it finds short of the window is
    // the end; else (that ">" was inside a value) the blocks start over.
    const __m128i x = _mm_set1_epi16(static_cast<short>(u'>'));
    const __m128i hit = _mm_packs_epi16(_mm_cmpeq_epi16(detail::Load8(t, q), x), _mm_cmpeq_epi16(detail::Load8(t, q + 8), x));
    const auto gt = static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
    if (gt != 0) {
      const std::int32_t window = q + detail::LowestBit(gt) + 1;
      const std::int32_t end = FindTagEndPlain(t, q, window, stopAtLt);
      if (end < window) return end;
    }
  }
  XmlChar quote = 0;  // inside a value that this quote closes
  while (q + 32 <= n) {
    const std::int32_t b = q;
    const TagBlock k = ReadTagBlock(t, b, stopAtLt);
    {
      // The whole block at once, when its quotes pair up as values do:
      // each value opened by a quote straight after an "=" (one not after
      // another), closed by the same quote, no value within another. Then
      // the units inside values follow from the parity of each quote's bits.
      std::uint32_t inDouble = PrefixParity(k.dquote), inSingle = k.squote != 0 ? PrefixParity(k.squote) : 0;
      if (quote == u'"') inDouble = ~inDouble;
      if (quote == u'\'') inSingle = ~inSingle;
      const std::uint32_t inValue = inDouble | inSingle;  // a value's opening quote on, its closing quote off
      const std::uint32_t ends = k.end & ~inValue;
      const std::uint32_t upTo = ends != 0 ? ((ends & (0u - ends)) << 1) - 1 : ~0u;
      const std::uint32_t afterEquals = (k.equals << 1) | (b > 0 && t[b - 1] == u'=' ? 1u : 0u);
      const std::uint32_t opens = k.equals & ~afterEquals & ~inValue;
      const std::uint32_t openers = (k.dquote | k.squote) & inValue;
      const std::uint32_t wrong = (inDouble & inSingle) | ((opens << 1) ^ openers);
      if ((wrong & upTo) == 0) {
        if (ends != 0) return b + detail::LowestBit(ends);
        if ((opens >> 31) == 0) {
          quote = (inDouble >> 31) != 0 ? u'"' : (inSingle >> 31) != 0 ? u'\'' : XmlChar(0);
          q = b + 32;
        } else {
          // An "=" in the last unit, outside any value: the next block
          // starts with it, so that its value is seen whole.
          quote = 0;
          q = b + 31;
        }
        continue;
      }
    }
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
