// The masks with AVX2, 32 units a step. Built for AVX2 (GCC and clang:
// -mavx2; MSVC takes the intrinsics as they are) and called only where
// CpuHasAvx2() holds. 32-bit MinGW GCC realigns the stack of a function
// that keeps 32-byte values there (the file is built with -mstackrealign
// as well), so a thread the system started with a stack aligned to 4 bytes
// runs it safely. It calls no inline function that other files share (only
// intrinsics), so no copy of one built for AVX2 can stand in for theirs.
#include "StructuralMasks.h"

#ifdef ZR_XML_MASKS_SSE2
#include <immintrin.h>

namespace zr::xml {

namespace {

struct Bits32 {
  std::uint32_t lt, gtq, ne, eqa;
};

inline Bits32 Classify32(__m256i x) {
  const __m256i gt = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('>'));
  const __m256i apostrophe = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\''));
  const __m256i quote = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')), apostrophe);
  const __m256i space = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')), _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\t'))),
                                        _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r'))));
  const __m256i ne = _mm256_or_si256(_mm256_or_si256(space, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('/'))), gt);
  return Bits32{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('<')))),
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(gt, quote))),
                static_cast<std::uint32_t>(_mm256_movemask_epi8(ne)),
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('=')), apostrophe)))};
}

inline __m256i Load(const XmlChar* t) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t)); }

// 32 units as 32 bytes in order: the pack works within each 128-bit lane,
// so its 64-bit quarters come out as 0, 2, 1, 3.
inline __m256i Narrow(const XmlChar* t) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(Load(t), Load(t + 16)), 0xD8); }

}  // namespace

void ClassifyUnitsAvx2(const XmlChar* t, std::size_t blocks, MaskBlock* out) {
  for (std::size_t b = 0; b < blocks; ++b, t += kMaskBlockUnits) {
    const Bits32 low = Classify32(Narrow(t)), high = Classify32(Narrow(t + 32));
    out[b] = MaskBlock{low.lt | (static_cast<std::uint64_t>(high.lt) << 32), low.gtq | (static_cast<std::uint64_t>(high.gtq) << 32),
                       low.ne | (static_cast<std::uint64_t>(high.ne) << 32), low.eqa | (static_cast<std::uint64_t>(high.eqa) << 32)};
  }
  _mm256_zeroupper();
}

}  // namespace zr::xml
#endif
