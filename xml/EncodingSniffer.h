// Finds the encoding a text declares: the XML declaration at its very start,
// or an HTML meta Content-Type charset before the end of head.
#pragma once

#include "XmlTypes.h"

namespace zr::xml {

// Empty when nothing is declared.
XmlString SniffDeclaredEncoding(const XmlString& text);

}  // namespace zr::xml
