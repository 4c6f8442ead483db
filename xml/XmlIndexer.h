// Turns a document's text into element entries in one forward pass: start
// and end tags become entries and are checked for nesting; every other node
// is passed over. Lenient: errors are recorded, never fatal.
#pragma once

#include <cstdint>

#include "XmlDoc.h"
#include "XmlScanner.h"

namespace zr::xml {

// Indexes from the cursor to the end of the text; the first element created
// (0 when none).
std::int32_t IndexElements(XmlDoc& document, ScanCursor& cursor);

// Re-indexes the whole text and fills `result`; true when the text is one
// well-formed element tree with a single root.
bool IndexDocument(XmlDoc& document);

}  // namespace zr::xml
