// Checks everything the element index promises about a document, so that
// tests and fuzz targets can assert it after every operation.
#pragma once

#include <string>

#include "XmlDoc.h"

namespace zr::xml::test {

// Empty when every invariant holds; otherwise what is broken, first found.
std::string CheckIndex(const XmlDoc& doc);

// The element tree as text: one line per element, indented by level, with
// its name; for comparing two indexings of the same text.
std::string DescribeTree(const XmlDoc& doc);

// Empty when the two documents hold the same text and the same index (every
// field of every entry taken, nextFree, the table's capacity, the result
// records, the flags, the position) and their verdicts agree; otherwise the
// first difference. For holding a fast form of indexing to its plain twin.
std::string IndexDifference(const XmlDoc& a, bool verdictA, const XmlDoc& b, bool verdictB);

// UTF-8 for messages.
std::string Utf8(const XmlString& text);

}  // namespace zr::xml::test
