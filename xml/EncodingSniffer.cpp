/*
 * Finds the encoding a text declares for itself by scanning its nodes from the start. An XML
 * declaration at offset 0 settles the answer; otherwise the first start tag must be html, and the
 * meta tags after it are searched until one names a charset or the head ends. The result is empty
 * when nothing is declared or the scan meets an error.
 */
#include "EncodingSniffer.h"

#include "XmlScanner.h"

namespace zr::xml {

namespace {


// nameEnd is the last unit itself, not one past it, so an empty range has nameEnd below nameStart.
XmlString NameOf(const ScanCursor& cursor) {
  if (cursor.nameEnd < cursor.nameStart) return {};
  return XmlString(cursor.text + cursor.nameStart, static_cast<std::size_t>(cursor.nameLength()));
}

// The charset named in a Content-Type value such as "text/html; charset=gbk".
XmlString CharsetOf(const XmlString& content) {
  ScanCursor words(content, IgnoreCase);
  std::int32_t q = 0;
  const auto n = static_cast<std::int32_t>(content.size());
  // Moves the shared q past one word and gives its half-open range; false once the text is used
  // up.
  auto nextWord = [&](std::int32_t& start, std::int32_t& end) {
    while (q < n && IsWordDelimiter(content[static_cast<std::size_t>(q)])) ++q;
    start = q;
    while (q < n && !IsWordDelimiter(content[static_cast<std::size_t>(q)])) ++q;
    end = q;
    return start < end;
  };
  std::int32_t start = 0, end = 0;
  while (nextWord(start, end)) {
    words.nameStart = start;
    words.nameEnd = end - 1;
    if (end - start != 7 || !NameMatches(words, u"charset")) continue;
    while (q < n && IsXmlSpace(content[static_cast<std::size_t>(q)])) ++q;
    // A "charset" without an equals sign is passed over and the search goes on from q.
    if (q >= n || content[static_cast<std::size_t>(q)] != u'=') continue;
    ++q;
    if (nextWord(start, end)) return content.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    return {};
  }
  return {};
}

}  // namespace

XmlString SniffDeclaredEncoding(const XmlString& text) {
  ScanCursor cursor(text, IgnoreCase);
  NodeSpan node;
  bool inHtml = false;
  for (;;) {
    const std::int32_t type = ScanNode(cursor, node);
    if (type == kEndOfText || type == kErrorNode) return {};
    if (type == kProcessingInstructionNode) {
      if (node.start == 0 && NameMatches(cursor, u"xml") && cursor.nameLength() == 3) {
        // Searching on a copy leaves the outer scan's position alone; next and length confine it
        // to this node.
        ScanCursor attribute = cursor;
        attribute.next = node.start + 2;
        attribute.length = node.start + node.length;
        return FindAttribute(attribute, u"encoding") ? NameOf(attribute) : XmlString();
      }
      continue;
    }
    if (type == kEndTagNode) {
      if (inHtml && cursor.nameLength() == 4 && NameMatches(cursor, u"head")) return {};
      continue;
    }
    if (type != kStartTagNode) continue;
    const std::int32_t nameLength = cursor.nameLength();
    if (!inHtml) {
      if (nameLength != 4 || !NameMatches(cursor, u"html")) return {};
      inHtml = true;
      continue;
    }
    if (nameLength != 4 || !NameMatches(cursor, u"meta")) continue;
    ScanCursor attribute = cursor;
    attribute.next = node.start + 1;
    attribute.length = node.start + node.length;
    if (!FindAttribute(attribute, u"http-equiv")) continue;
    ScanCursor value = attribute;
    if (value.nameLength() != 12 || !NameMatches(value, u"Content-Type")) continue;
    // Back to the tag's start, as content may stand before http-equiv.
    attribute.next = node.start + 1;
    if (!FindAttribute(attribute, u"content")) continue;
    const XmlString charset = CharsetOf(NameOf(attribute));
    // A meta tag without a charset does not end the search.
    if (!charset.empty()) return charset;
  }
}

}  // namespace zr::xml
