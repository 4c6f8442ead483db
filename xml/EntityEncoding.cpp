// Entity encoding and CDATA wrapping of values spliced into a document.
#include "XmlDoc.h"

namespace zr::xml {

namespace {

bool StartsReference(XmlChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'#' || c == u'_' || c == u':' || c >= 0x80;
}
bool ContinuesReference(XmlChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u':' || c == u'-' || c == u'.' || c >= 0x80;
}

// Length of the reference "&name;" at i, or 0.
std::size_t ReferenceLength(const XmlString& value, std::size_t i) {
  std::size_t j = i + 1;
  if (j >= value.size() || !StartsReference(value[j])) return 0;
  ++j;
  while (j < value.size() && ContinuesReference(value[j])) ++j;
  if (j >= value.size() || value[j] != u';') return 0;
  return j - i + 1;
}

}  // namespace

XmlString EncodeEntities(const XmlString& value, std::int32_t options) {
  const bool attribute = (options & AttributeText) != 0;
  XmlString out;
  out.reserve(value.size() + value.size() / 10 + 7);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const XmlChar c = value[i];
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'&':
        if (options & KeepEntityRefs) {
          if (const std::size_t n = ReferenceLength(value, i)) {
            out.append(value, i, n);
            i += n - 1;
            break;
          }
        }
        out += u"&amp;";
        break;
      case u'\'':
        if (attribute) out += u"&apos;"; else out += c;
        break;
      case u'"':
        if (attribute) out += u"&quot;"; else out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

XmlString WrapCData(const XmlString& value) {
  XmlString out = u"<![CDATA[";
  std::size_t from = 0;
  for (std::size_t at; (at = value.find(u"]]>", from)) != XmlString::npos; from = at + 3) {
    out.append(value, from, at - from);
    out += u"]]]]><![CDATA[>";
  }
  out.append(value, from, XmlString::npos);
  out += u"]]>";
  return out;
}

}  // namespace zr::xml
