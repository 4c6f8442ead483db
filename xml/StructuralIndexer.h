// Stage two of the index: walks the masks of stage one (StructuralMasks.h)
// from one markup character to the next and builds the element entries.
// It reads start tags, end tags, processing instructions, comments and
// CDATA sections itself and hands every other construct (document type
// declarations, syntax errors, a text that ends inside markup) to ScanNode,
// so that it gives the same entries, records and verdict as the indexer
// driven by ScanNode alone (IndexElementsPlain), which a fuzz target holds
// it to.
#pragma once

#include <cstdint>

#include "StructuralMasks.h"
#include "XmlDoc.h"

namespace zr::xml {

// Blocks of masks made at a time from the text (4,096 units, 8 KiB of text
// and 2 KiB of masks: both stay in the first-level cache).
inline constexpr std::size_t kBatchBlocks = 64;

// Indexes the whole text of `document` into its table (entry 0 and nextFree
// set up by the caller, as IndexElementsPlain expects); the first element
// created, 0 when none. `masks`, when given, holds the blocks of the whole
// text (the fused UTF-8 decoder's); else they are made `batchBlocks` (1 to
// kBatchBlocks; fewer only to test the batches' seams) at a time.
std::int32_t IndexElementsStructural(XmlDoc& document, const MaskBlock* masks, std::size_t batchBlocks = kBatchBlocks);

}  // namespace zr::xml
