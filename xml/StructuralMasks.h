// Stage one of the index: a document's units classified 64 at a time into
// bit masks of the characters that markup turns on, so that stage two
// (StructuralIndexer.cpp) goes from one markup character to the next with a
// bit scan instead of testing units. The plain form is the definition; the
// SSE2 and AVX2 forms (one file each, built for their instruction set) must
// give the same bits, and a fuzz target holds them to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "XmlTypes.h"

namespace zr::xml {

inline constexpr std::int32_t kMaskBlockUnits = 64;

// Bit i of each mask stands for unit 64 * block + i.
struct MaskBlock {
  std::uint64_t lt;   // "<"
  std::uint64_t gtq;  // ">", '"', "'"
  std::uint64_t ne;   // what ends a tag's name: space, tab, LF, CR, "/", ">"
  std::uint64_t eqa;  // "=", "'": with gtq and ne, each of ">", '"', "'" and "=" has a mask of its own
};

// The four bits of one unit (bit 0 lt, bit 1 gtq, bit 2 ne, bit 3 eqa).
inline unsigned UnitClass(std::uint32_t u) {
  if (u == u'<') return 1u;
  if (u == u'>') return 6u;
  if (u == u'"') return 2u;
  if (u == u'\'') return 10u;
  if (u == u'=') return 8u;
  if (u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'/') return 4u;
  return 0u;
}

// Classifies `blocks` whole blocks of 64 units starting at t into out[0..blocks).
using ClassifyFn = void (*)(const XmlChar* t, std::size_t blocks, MaskBlock* out);
void ClassifyUnitsPlain(const XmlChar* t, std::size_t blocks, MaskBlock* out);
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ZR_XML_MASKS_SSE2 1
void ClassifyUnitsSse2(const XmlChar* t, std::size_t blocks, MaskBlock* out);
// The AVX2 form is built (StructuralMasksAvx2.cpp) wherever SSE2 is; it is
// called only where the processor has AVX2 and the system saves its state.
void ClassifyUnitsAvx2(const XmlChar* t, std::size_t blocks, MaskBlock* out);
#endif

// The fastest form this processor and system can run (decided once).
ClassifyFn BestClassifier();

// Classifies the `units` (fewer than 64) units at t as one block: the
// missing units have no bits.
void ClassifyPartialBlock(const XmlChar* t, std::int32_t units, MaskBlock& out, ClassifyFn classify);

// Collects the masks of units that arrive in order, a few at a time (the
// UTF-8 decoder's output), into whole blocks.
class MaskAccumulator {
 public:
  explicit MaskAccumulator(MaskBlock* out) : out_(out) {}
  // k units (1 to 64); the masks' bits from k up are zero.
  void push(unsigned k, std::uint64_t lt, std::uint64_t gtq, std::uint64_t ne, std::uint64_t eqa) {
    lt_ |= lt << fill_;
    gtq_ |= gtq << fill_;
    ne_ |= ne << fill_;
    eqa_ |= eqa << fill_;
    const unsigned before = fill_;
    fill_ += k;
    if (fill_ < 64) return;
    out_[block_++] = MaskBlock{lt_, gtq_, ne_, eqa_};
    fill_ -= 64;
    // What did not fit starts the next block.
    const unsigned shift = 64 - before;
    lt_ = fill_ != 0 ? lt >> shift : 0;
    gtq_ = fill_ != 0 ? gtq >> shift : 0;
    ne_ = fill_ != 0 ? ne >> shift : 0;
    eqa_ = fill_ != 0 ? eqa >> shift : 0;
  }
  // One unit below 0x80.
  void pushAscii(std::uint32_t u) {
    const unsigned c = UnitClass(u);
    push(1, c & 1u, (c >> 1) & 1u, (c >> 2) & 1u, (c >> 3) & 1u);
  }
  // k units that can carry no bits (above U+007F).
  void pushQuiet(std::size_t k) {
    for (; k >= 64; k -= 64) push(64, 0, 0, 0, 0);
    if (k > 0) push(static_cast<unsigned>(k), 0, 0, 0, 0);
  }
  // Writes the last, partly filled block (if any); the units so far.
  std::int64_t finish() {
    if (fill_ > 0) out_[block_] = MaskBlock{lt_, gtq_, ne_, eqa_};
    return units();
  }
  std::int64_t units() const { return static_cast<std::int64_t>(block_) * 64 + fill_; }

 private:
  MaskBlock* out_;
  std::size_t block_ = 0;
  unsigned fill_ = 0;
  std::uint64_t lt_ = 0, gtq_ = 0, ne_ = 0, eqa_ = 0;
};

}  // namespace zr::xml
