// Texts several XML tests start from.
#pragma once

#include "XmlTypes.h"

namespace zr::xml::test {

// The declaration the audit writer puts first in every document.
inline const XmlString kUtf8Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// `body` behind an XML declaration naming `encoding`.
inline XmlString Declared(const XmlString& encoding, const XmlString& body) {
  return u"<?xml version=\"1.0\" encoding=\"" + encoding + u"\"?>\r\n" + body;
}

}  // namespace zr::xml::test
