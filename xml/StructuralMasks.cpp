// The masks' definition (the plain form, a unit at a time), the choice of
// the fastest form, and the block that ends a text.
#include "StructuralMasks.h"

#include "CpuFeatures.h"

namespace zr::xml {

void ClassifyUnitsPlain(const XmlChar* t, std::size_t blocks, MaskBlock* out) {
  for (std::size_t b = 0; b < blocks; ++b, t += kMaskBlockUnits) {
    MaskBlock m{0, 0, 0, 0};
    for (unsigned i = 0; i < 64; ++i) {
      const unsigned c = UnitClass(t[i]);
      m.lt |= static_cast<std::uint64_t>(c & 1u) << i;
      m.gtq |= static_cast<std::uint64_t>((c >> 1) & 1u) << i;
      m.ne |= static_cast<std::uint64_t>((c >> 2) & 1u) << i;
      m.eqa |= static_cast<std::uint64_t>((c >> 3) & 1u) << i;
    }
    out[b] = m;
  }
}

ClassifyFn BestClassifier() {
#ifdef ZR_XML_MASKS_SSE2
  static const ClassifyFn best = CpuHasAvx2() ? ClassifyUnitsAvx2 : ClassifyUnitsSse2;
  return best;
#else
  return ClassifyUnitsPlain;
#endif
}

void ClassifyPartialBlock(const XmlChar* t, std::int32_t units, MaskBlock& out, ClassifyFn classify) {
  // U+FFFF has no bit in any mask.
  XmlChar padded[kMaskBlockUnits];
  for (std::int32_t i = 0; i < kMaskBlockUnits; ++i) padded[i] = i < units ? t[i] : XmlChar(0xFFFF);
  classify(padded, 1, &out);
}

}  // namespace zr::xml
