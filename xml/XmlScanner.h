// The lenient single-pass scanner that cuts a document's text into nodes in
// place. It never stops at a syntax error: it records it and goes on.
#pragma once

#include <cstdint>

#include "XmlTypes.h"

namespace zr::xml {

enum NodeType : std::int32_t {
  kEndTagNode = 0,
  kStartTagNode = 1,
  kTextNode = 2,
  kWhitespaceNode = 4,
  kCDataNode = 8,
  kProcessingInstructionNode = 16,
  kCommentNode = 32,
  kDocumentTypeNode = 64,
  kErrorNode = -1,
  kEndOfText = -2,
};

inline constexpr std::int32_t kEmptyElementNode = 0x10000;

// What may follow "<" in a start tag: A-Z, "_", ":" and everything from "a" up.
inline bool IsNameStart(XmlChar c) { return (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' || c >= 0x61; }

// A start tag's, end tag's or processing instruction's name runs up to one of these.
inline bool EndsTagName(XmlChar c) { return IsXmlSpace(c) || c == u'/' || c == u'>'; }

// The text is read as [text, text + length); NULs inside it are ordinary
// characters.
struct ScanCursor {
  std::int32_t nameStart = 0;
  std::int32_t nameEnd = -1;  // nameStart - 1 when the name is empty
  std::int32_t next = 0;
  const XmlChar* text = nullptr;
  std::int32_t length = 0;
  std::int32_t flags = 0;  // docFlags; only IgnoreCase matters

  std::int32_t nameLength() const { return nameEnd - nameStart + 1; }

  ScanCursor() = default;
  ScanCursor(const XmlString& s, std::int32_t docFlags)
      : text(s.data()), length(static_cast<std::int32_t>(s.size())), flags(docFlags) {}
};

struct NodeSpan {
  std::int32_t type = kEndOfText;
  std::int32_t start = 0;
  std::int32_t length = 0;
  std::int32_t flags = 0;
  XmlString records;
};

std::int32_t ScanNode(ScanCursor& cursor, NodeSpan& node);

// Does the cursor's name equal `candidate` up to its end or one of " =/[]"?
bool NameMatches(const ScanCursor& cursor, const XmlChar* candidate, std::size_t candidateLength);
inline bool NameMatches(const ScanCursor& cursor, const XmlString& candidate) {
  return NameMatches(cursor, candidate.data(), candidate.size());
}

// Where a found attribute lies, for callers that rewrite it.
struct AttributeSpan {
  std::int32_t nameEnd = 0;     // one past the attribute's name
  std::int32_t valueStart = 0;  // the value's first unit, quotes included
  std::int32_t valueEnd = 0;    // one past the value, quotes included
  bool hasValue = false;        // false: a bare name without "="
};

// Reads the tag from cursor.next (just after "<" or "<?"). True with the
// cursor's name range on the attribute's value (without quotes; a bare name
// gives itself); false with cursor.next at the end of the last attribute.
bool FindAttribute(ScanCursor& cursor, const XmlString& name, AttributeSpan* span = nullptr);

}  // namespace zr::xml
