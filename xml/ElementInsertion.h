// Inserting an element, as the library's own tests and fuzz targets reach
// its two ways: where no element follows the new one it is written in place
// (the append path), everywhere else spliced.
#pragma once

#include <cstdint>

#include "XmlDoc.h"

namespace zr::xml {

// InsertElement with the string form of the value, always by splicing: the
// plain twin the append path is held to.
bool InsertBySplicing(XmlDoc& doc, const XmlString& name, const XmlString& value, std::int32_t options);

// The first unit of a value that ends it (NUL) or that element content
// encodes ("<", ">", "&"); n when there is none. The plain form, one unit at
// a time, is the reference the fast one must match.
std::int32_t FindValueStop(const XmlChar* value, std::int32_t n);
std::int32_t FindValueStopPlain(const XmlChar* value, std::int32_t n);

}  // namespace zr::xml
