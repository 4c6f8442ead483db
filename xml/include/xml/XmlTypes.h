// Shared vocabulary of the XML library: the text type, the document flags and
// the option bits of the operations. The library is portable: UTF-16 on every
// platform, so offsets in code units mean the same everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace zr::xml {

using XmlChar = char16_t;
using XmlString = std::u16string;

// XmlDoc::docFlags
enum DocFlag : std::int32_t {
  Utf16LeFile = 0x01,
  Utf8Bom = 0x04,
  IgnoreCase = 0x08,
  ReadMode = 0x10,
  WriteMode = 0x20,
  AppendMode = 0x40,
  Utf16BeFile = 0x80,
};

// InsertElement and EncodeEntities options
enum InsertOption : std::int32_t {
  AsCData = 0x0001,
  NoLineBreaks = 0x0002,
  SpaceBeforeSlash = 0x0004,
  KeepEntityRefs = 0x0008,
  NoEndTag = 0x0010,
  AttributeText = 0x0100,
  InsertBefore = 0x2000,
  AsChild = 0x4000,
};

// AddResultRecord options
enum RecordOption : std::int32_t {
  CountAttr = 0x01,
  TypeAttr = 0x02,
  NumberAttr = 0x04,
  EncodingAttr = 0x08,
  LengthAttr = 0x10,
  FindExisting = 0x20,
  MessageAttr = 0x40,
};

inline bool IsXmlSpace(XmlChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Ends a word wherever a name is read out of markup loosely: an element's
// name from its start tag, a word of a Content-Type value.
inline bool IsWordDelimiter(XmlChar c) {
  switch (c) {
    case u' ': case u'\t': case u'\n': case u'\r': case u'<': case u'>': case u'=': case u'\\':
    case u'/': case u'?': case u'!': case u'"': case u'\'': case u';':
      return true;
    default:
      return false;
  }
}

}  // namespace zr::xml
