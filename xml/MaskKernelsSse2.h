// The byte classification that stage one's SSE2 forms share: the UTF-16
// classifier (after narrowing units to bytes) and the UTF-8 decoder (on the
// bytes themselves, where a byte above 0x7F, part of a longer character,
// matches no mask). Narrowing saturates a unit above 0xFF to 0xFF, or to
// 0x00 from 0x8000 up: neither is a character any mask holds. Internal linkage: only files built for SSE2 include it,
// so no copy built for another instruction set can stand in for it.
#pragma once

#include <emmintrin.h>

namespace zr::xml {
namespace {

struct MaskBits16 {
  unsigned lt, gtq, ne, eqa;
};

inline MaskBits16 ClassifyBytes16(__m128i x) {
  const __m128i gt = _mm_cmpeq_epi8(x, _mm_set1_epi8('>'));
  const __m128i apostrophe = _mm_cmpeq_epi8(x, _mm_set1_epi8('\''));
  const __m128i quote = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), apostrophe);
  const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))),
                                     _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
  const __m128i ne = _mm_or_si128(_mm_or_si128(space, _mm_cmpeq_epi8(x, _mm_set1_epi8('/'))), gt);
  return MaskBits16{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('<')))),
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(gt, quote))),
                    static_cast<unsigned>(_mm_movemask_epi8(ne)),
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('=')), apostrophe)))};
}

}  // namespace
}  // namespace zr::xml
