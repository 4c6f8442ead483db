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
  kUtf16LeFile = 0x01,
  kUtf8Bom = 0x04,
  kIgnoreCase = 0x08,
  kReadMode = 0x10,
  kWriteMode = 0x20,
  kAppendMode = 0x40,
  kUtf16BeFile = 0x80,
};

// InsertElement and EncodeEntities options
enum InsertOption : std::int32_t {
  kAsCData = 0x0001,
  kNoLineBreaks = 0x0002,
  kSpaceBeforeSlash = 0x0004,
  kKeepEntityRefs = 0x0008,
  kNoEndTag = 0x0010,
  kAttributeText = 0x0100,
  kInsertBefore = 0x2000,
  kAsChild = 0x4000,
};

// AddResultRecord options
enum RecordOption : std::int32_t {
  kCountAttr = 0x01,
  kTypeAttr = 0x02,
  kNumberAttr = 0x04,
  kEncodingAttr = 0x08,
  kLengthAttr = 0x10,
  kFindExisting = 0x20,
  kMessageAttr = 0x40,
};

inline bool IsXmlSpace(XmlChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

}  // namespace zr::xml
