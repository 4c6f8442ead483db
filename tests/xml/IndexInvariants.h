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

// UTF-8 for messages.
std::string Utf8(const XmlString& text);

}  // namespace zr::xml::test
