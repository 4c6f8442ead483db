// The masks with SSE2, 16 units a step: the units are narrowed to bytes
// with saturation and classified as bytes (MaskKernelsSse2.h).
#include "StructuralMasks.h"

#ifdef ZR_XML_MASKS_SSE2
#include "MaskKernelsSse2.h"

namespace zr::xml {

namespace {

inline __m128i Load(const XmlChar* t) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t)); }

}  // namespace

void ClassifyUnitsSse2(const XmlChar* t, std::size_t blocks, MaskBlock* out) {
  for (std::size_t b = 0; b < blocks; ++b, t += kMaskBlockUnits) {
    MaskBlock m{0, 0, 0, 0};
    for (unsigned k = 0; k < 4; ++k) {
      const MaskBits16 bits = ClassifyBytes16(_mm_packus_epi16(Load(t + 16 * k), Load(t + 16 * k + 8)));
      m.lt |= static_cast<std::uint64_t>(bits.lt) << (16 * k);
      m.gtq |= static_cast<std::uint64_t>(bits.gtq) << (16 * k);
      m.ne |= static_cast<std::uint64_t>(bits.ne) << (16 * k);
      m.eqa |= static_cast<std::uint64_t>(bits.eqa) << (16 * k);
    }
    out[b] = m;
  }
}

}  // namespace zr::xml
#endif
