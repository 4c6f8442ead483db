// Turns a document's text into element entries in one forward pass: start
// and end tags become entries and are checked for nesting; every other node
// is passed over. Lenient: errors are recorded, never fatal.
#pragma once

#include <cstdint>

#include "StructuralMasks.h"
#include "XmlDoc.h"
#include "XmlScanner.h"

namespace zr::xml {

// Re-indexes the whole text and fills `result`; true when the text is one
// well-formed element tree with a single root. The structural indexer (its
// masks made from the text a batch at a time).
bool IndexDocument(XmlDoc& document);
// The same with batches of fewer blocks, for tests of the batches' seams.
bool IndexDocumentInBatches(XmlDoc& document, std::size_t batchBlocks);

// The same with the masks of the whole text given (the fused UTF-8
// decoder's, ClassifyingUtf8.h).
bool IndexClassifiedDocument(XmlDoc& document, const MaskBlock* masks);

// AssignText of a text taken over whose masks are given (see above).
bool AssignClassifiedText(XmlDoc& document, XmlString&& text, const MaskBlock* masks);

// AssignText with the plain indexer.
bool AssignTextPlain(XmlDoc& document, XmlString&& text);

// The same with the plain indexer: the reference both forms above must
// match entry for entry, record for record.
bool IndexDocumentPlain(XmlDoc& document);

// The plain indexer's pass from the cursor to the end of the text; the
// first element created (0 when none).
std::int32_t IndexElementsPlain(XmlDoc& document, ScanCursor& cursor);

}  // namespace zr::xml
