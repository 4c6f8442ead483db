// Entity encoding and CDATA wrapping of values spliced into a document.
#include "XmlDoc.h"

#include <algorithm>

#include "TextSearch.h"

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
std::size_t ReferenceLength(const XmlChar* value, std::size_t length, std::size_t i) {
  std::size_t j = i + 1;
  if (j >= length || !StartsReference(value[j])) return 0;
  ++j;
  while (j < length && ContinuesReference(value[j])) ++j;
  if (j >= length || value[j] != u';') return 0;
  return j - i + 1;
}

constexpr XmlChar kTextSpecials[] = {u'<', u'>', u'&'};
constexpr XmlChar kAttributeSpecials[] = {u'<', u'>', u'&', u'\'', u'"'};

// The next unit at or after i that is encoded, or length. The searches take
// 32-bit offsets, so a longer value is searched a window at a time.
std::size_t NextSpecial(const XmlChar* value, std::size_t i, std::size_t length, bool attribute) {
  constexpr std::size_t kWindow = std::size_t{1} << 30;
  while (i < length) {
    const auto n = static_cast<std::int32_t>(std::min(length - i, kWindow));
    const std::int32_t at =
        attribute ? FindAnyOf(value + i, 0, n, kAttributeSpecials) : FindAnyOf(value + i, 0, n, kTextSpecials);
    if (at < n) return i + static_cast<std::size_t>(at);
    i += static_cast<std::size_t>(n);
  }
  return length;
}

}  // namespace

void AppendEncodedEntities(XmlString& out, const XmlChar* value, std::size_t length, std::int32_t options) {
  const bool attribute = (options & AttributeText) != 0;
  std::size_t i = 0;
  while (i < length) {
    // The run up to the next character to encode goes over whole.
    const std::size_t run = NextSpecial(value, i, length, attribute);
    out.append(value + i, run - i);
    if (run >= length) break;
    i = run;
    switch (value[i]) {
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\'': out += u"&apos;"; break;
      case u'"': out += u"&quot;"; break;
      default:
        if (options & KeepEntityRefs) {
          if (const std::size_t n = ReferenceLength(value, length, i)) {
            out.append(value + i, n);
            i += n;
            continue;
          }
        }
        out += u"&amp;";
    }
    ++i;
  }
}

XmlString EncodeEntities(const XmlString& value, std::int32_t options) {
  XmlString out;
  out.reserve(value.size() + value.size() / 10 + 7);
  AppendEncodedEntities(out, value.data(), value.size(), options);
  return out;
}

void AppendCData(XmlString& out, const XmlChar* value, std::size_t length) {
  out += u"<![CDATA[";
  std::size_t from = 0;
  for (std::size_t at = 0; at + 3 <= length; ++at) {
    if (value[at] == u']' && value[at + 1] == u']' && value[at + 2] == u'>') {
      out.append(value + from, at - from);
      out += u"]]]]><![CDATA[>";
      from = at + 3;
      at += 2;
    }
  }
  out.append(value + from, length - from);
  out += u"]]>";
}

XmlString WrapCData(const XmlString& value) {
  XmlString out;
  AppendCData(out, value.data(), value.size());
  return out;
}

}  // namespace zr::xml
