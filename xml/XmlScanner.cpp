// ScanNode, NameMatches and FindAttribute: the parser's bottom layer. Every
// loop moves forward through [text, text + length) and never reads past it.
#include "XmlScanner.h"

#include "ResultRecord.h"
#include "TextSearch.h"

namespace zr::xml {

namespace {

bool IsQuote(XmlChar c) { return c == u'"' || c == u'\''; }

// The kinds of markup a "<" can open, settled by ScanNode from the first one to three units after
// it. kError also stands for a construct whose kind is not yet known, as when the text ends right
// after "<"; its name in records is then the plain "tag".
enum class Construct { kStartTag, kEndTag, kProcessingInstruction, kComment, kCData, kDocumentType, kError };

const XmlChar* ConstructName(Construct c) {
  switch (c) {
    case Construct::kStartTag: return u"start_tag";
    case Construct::kEndTag: return u"end_tag";
    case Construct::kProcessingInstruction: return u"processing_instruction";
    case Construct::kComment: return u"comment";
    case Construct::kCData: return u"cdata_section";
    case Construct::kDocumentType: return u"document_type";
    case Construct::kError: break;
  }
  return u"tag";
}

// The ends of constructs. Each search jumps to the next character that can
// matter (TextSearch.h) instead of testing every unit.
struct Scan {
  // The text and its length, as in the cursor. A search that finds nothing returns n, which is how
  // ScanNode's end >= n tests recognise an unterminated construct.
  const XmlChar* t;
  std::int32_t n;

  std::int32_t tagEnd(std::int32_t q, bool stopAtLt) const { return FindTagEnd(t, q, n, stopAtLt); }

  // The ">" of a terminator "…ab>" at or after q: the two units before the
  // ">" must be a and b (they may belong to the opening), and the ">" must
  // lie beyond the terminator's own length from the start of the text.
  std::int32_t terminatorEnd(std::int32_t q, XmlChar a, XmlChar b, std::int32_t terminatorLength) const {
    // A zero for a leaves only b to be tested, as for "?>". The length test comes before the reads
    // at q - 2 and q - 1, so neither index can be negative.
    for (;; ++q) {
      q = FindUnit(t, q, n, u'>');
      if (q >= n) return n;
      if (q > terminatorLength && (a == 0 || t[q - 2] == a) && t[q - 1] == b) return q;
    }
  }

  // The ">" of a markup declaration, quotes respected.
  std::int32_t declarationEnd(std::int32_t q) const {
    for (;;) {
      q = FindUnit3(t, q, n, u'>', u'"', u'\'');
      if (q >= n || t[q] == u'>') return q;
      // Passing t[q] searches for the same kind of quote that opened the value, so "it's > 1" is
      // skipped whole, apostrophe and ">" included. An unclosed quote runs to n.
      q = FindUnit(t, q + 1, n, t[q]);
      if (q >= n) return n;
      ++q;
    }
  }

  std::int32_t plainEnd(std::int32_t q) const { return FindUnit(t, q, n, u'>'); }
};

// The record is named after the error itself, while an unterminated construct gets one common
// record name with the construct given beside it. Both carry the offset of the node's "<".
void AddSyntaxRecord(NodeSpan& node, const XmlChar* name) {
  AddResultRecord(node.records, name, nullptr, node.start, -1, 0);
}

void AddUnterminatedRecord(NodeSpan& node, const XmlChar* construct) {
  AddResultRecord(node.records, u"unterminated_tag_syntax", construct, node.start, -1, TypeAttr);
}

}  // namespace

// Cuts one node at cursor.next and leaves the cursor just past it. Until the end of the text every
// call moves forward by at least one unit, so a loop until kEndOfText finishes. The node can be
// reused from call to call, since its records are cleared here.
std::int32_t ScanNode(ScanCursor& cursor, NodeSpan& node) {
  const Scan scan{cursor.text, cursor.length};
  const XmlChar* t = cursor.text;
  const std::int32_t n = cursor.length;
  std::int32_t p = cursor.next;
  node.start = p;
  node.flags = 0;
  node.records.clear();

  auto finish = [&](std::int32_t type, std::int32_t end) {
    cursor.next = end;
    node.length = end - node.start;
    node.type = type;
    return type;
  };
  // With no terminator there is no place to resume, so the error node takes the rest of the text
  // and the next call returns kEndOfText.
  auto unterminated = [&](Construct construct) {
    AddUnterminatedRecord(node, ConstructName(construct));
    return finish(kErrorNode, n);
  };

  if (p >= n) {
    node.length = 0;
    node.type = kEndOfText;
    return kEndOfText;
  }
  if (t[p] != u'<') {
    // Whitespace up to the next "<" or the end; anything else makes it text.
    while (p < n && IsXmlSpace(t[p])) ++p;
    // Since p has moved but node.start has not, a text node keeps its leading whitespace: "  hi<"
    // gives one text node of length 4.
    if (p >= n || t[p] == u'<') return finish(kWhitespaceNode, p);
    return finish(kTextNode, FindUnit(t, p, n, u'<'));
  }

  ++p;
  if (p >= n) return unterminated(Construct::kError);

  Construct construct = Construct::kError;
  const XmlChar* syntaxError = nullptr;
  std::int32_t nameStart = -1;
  const XmlChar c = t[p];
  if (IsNameStart(c)) {
    construct = Construct::kStartTag;
    nameStart = p;
  } else if (c == u'/') {
    construct = Construct::kEndTag;
    nameStart = p + 1;
  } else if (c == u'?') {
    construct = Construct::kProcessingInstruction;
    nameStart = p + 1;
  } else if (c == u'!') {
    if (p + 1 >= n) return unterminated(Construct::kError);
    const XmlChar c1 = t[p + 1];
    // Telling a comment or CDATA section apart takes a third unit, so a text that stops at "<!-"
    // or "<![" is reported as unterminated, not as a syntax error.
    if (c1 == u'-' || c1 == u'[') {
      if (p + 2 >= n) return unterminated(Construct::kError);
      if (c1 == u'-' && t[p + 2] == u'-') {
        construct = Construct::kComment;
      } else if (c1 == u'[' && t[p + 2] == u'C') {
        construct = Construct::kCData;
      } else {
        syntaxError = c1 == u'-' ? u"comment_tag_syntax" : u"cdata_section_syntax";
      }
    } else if (c1 == u'D') {
      construct = Construct::kDocumentType;
    } else {
      syntaxError = u"exclamation_tag_syntax";
    }
  } else {
    syntaxError = u"first_tag_syntax";
  }

  if (construct == Construct::kError) {
    AddSyntaxRecord(node, syntaxError);
    // Starting at p, past the opening "<", guarantees progress. A "<" that stops the search is
    // left for the next node: "<1<b>" gives an error node of length 2, then the start tag "<b>".
    const std::int32_t end = scan.tagEnd(p, /*stopAtLt=*/true);
    if (end >= n) return unterminated(Construct::kError);
    return finish(kErrorNode, t[end] == u'>' ? end + 1 : end);
  }

  std::int32_t q = p;
  // Comments, CDATA sections and document types have no name here, so the cursor keeps its earlier
  // name range across them. The range is inclusive: "</>" at offset 0 has nameStart 2 and nameEnd
  // 1, a length of zero.
  if (nameStart >= 0) {
    q = nameStart;
    q = FindNameEnd(t, nameStart, n);
    cursor.nameStart = nameStart;
    cursor.nameEnd = q - 1;
  }

  switch (construct) {
    case Construct::kStartTag: {
      const std::int32_t end = scan.tagEnd(q, /*stopAtLt=*/false);
      if (end >= n) return unterminated(construct);
      if (t[end - 1] == u'/') {
        const std::int32_t slash = end - 1;
        const XmlChar before = t[slash - 1];
        // The slash closes the element only after the name, whitespace or a quote. In "<a b=c/>"
        // it follows "c" and belongs to the unquoted value, which is also how FindAttribute reads
        // it, so the tag stays an open start tag.
        if (slash == cursor.nameEnd + 1 || IsXmlSpace(before) || IsQuote(before)) node.flags = kEmptyElementNode;
      }
      return finish(kStartTagNode, end + 1);
    }
    case Construct::kEndTag: {
      const std::int32_t end = scan.plainEnd(q);
      if (end >= n) return unterminated(construct);
      return finish(kEndTagNode, end + 1);
    }
    case Construct::kProcessingInstruction: {
      const std::int32_t end = scan.terminatorEnd(q, 0, u'?', 2);
      if (end >= n) return unterminated(construct);
      return finish(kProcessingInstructionNode, end + 1);
    }
    case Construct::kComment: {
      const std::int32_t end = scan.terminatorEnd(p + 3, u'-', u'-', 3);
      if (end >= n) return unterminated(construct);
      return finish(kCommentNode, end + 1);
    }
    case Construct::kCData: {
      const std::int32_t end = scan.terminatorEnd(p + 3, u']', u']', 3);
      if (end >= n) return unterminated(construct);
      return finish(kCDataNode, end + 1);
    }
    case Construct::kDocumentType: {
      // Nested items are skipped whole; their records stay with this node.
      for (q = p + 2; (q = FindUnit2(t, q, n, u'>', u'<')) < n; ++q) {
        if (t[q] == u'>') return finish(kDocumentTypeNode, q + 1);
        std::int32_t end = n;
        if (q + 1 < n && t[q + 1] == u'!') {
          if (q + 3 < n && t[q + 2] == u'-' && t[q + 3] == u'-') {
            end = scan.terminatorEnd(q + 4, u'-', u'-', 3);
          } else if (q + 2 < n && (t[q + 2] == u'E' || t[q + 2] == u'A' || t[q + 2] == u'N')) {
            end = scan.declarationEnd(q + 2);
          } else {
            AddSyntaxRecord(node, u"doctype_tag_syntax");
            end = scan.plainEnd(q + 2);
          }
        } else if (q + 1 < n && t[q + 1] == u'?') {
          end = scan.terminatorEnd(q + 2, 0, u'?', 2);
        } else {
          end = scan.tagEnd(q + 1, /*stopAtLt=*/false);
        }
        if (end >= n) break;
        q = end;
      }
      return unterminated(construct);
    }
    case Construct::kError: break;
  }
  return unterminated(Construct::kError);
}

// Only A to Z are folded, and folding stops after the first matching unit above 0x7F: with
// IgnoreCase, "aé" matches "Aé" but "éa" does not match "éA". The candidate may go on after the
// name, so "item" matches "item[2]" but not "items".
bool NameMatches(const ScanCursor& cursor, const XmlChar* candidate, std::size_t candidateLength) {
  const std::int32_t length = cursor.nameLength();
  if (length < 0 || static_cast<std::size_t>(length) > candidateLength) return false;
  const XmlChar* name = cursor.text + cursor.nameStart;
  bool foldCase = (cursor.flags & IgnoreCase) != 0;
  for (std::int32_t i = 0; i < length; ++i) {
    XmlChar a = name[i];
    XmlChar b = candidate[i];
    if (foldCase) {
      if (a >= u'A' && a <= u'Z') a = static_cast<XmlChar>(a + 32);
      if (b >= u'A' && b <= u'Z') b = static_cast<XmlChar>(b + 32);
    }
    if (a != b) return false;
    if (a > 0x7F) foldCase = false;
  }
  if (static_cast<std::size_t>(length) == candidateLength) return true;
  const XmlChar after = candidate[length];
  return after == u' ' || after == u'=' || after == u'/' || after == u'[' || after == u']';
}

// The first word read is taken as the tag name and never compared, so each search must start at
// the tag's beginning. Called again from where a match left cursor.next, it would skip the next
// attribute as if it were the tag name.
bool FindAttribute(ScanCursor& cursor, const XmlString& name, AttributeSpan* span) {
  const XmlChar* t = cursor.text;
  const std::int32_t n = cursor.length;
  std::int32_t q = cursor.next;
  bool tagName = true;
  for (;;) {
    // Remembered before the whitespace is skipped, so that a failed search ends right behind the
    // last attribute: for "a b='1' >" read from offset 0, cursor.next becomes 7, not 8.
    const std::int32_t gap = q;
    while (q < n && IsXmlSpace(t[q])) ++q;
    if (q >= n || t[q] == u'/' || t[q] == u'>' || t[q] == u'?') {
      cursor.next = gap;
      return false;
    }
    if (IsQuote(t[q])) {
      // A stray quoted value where a name would be.
      const XmlChar quote = t[q++];
      while (q < n && t[q] != quote) ++q;
      if (q < n) ++q;
      continue;
    }
    const std::int32_t wordStart = q;
    while (q < n && t[q] != u'=' && !IsXmlSpace(t[q]) && t[q] != u'>' && t[q] != u'/' && t[q] != u'?') ++q;
    const std::int32_t wordEnd = q;
    if (tagName) {
      tagName = false;
      continue;
    }
    // Optional "=" and value.
    std::int32_t look = q;
    while (look < n && IsXmlSpace(t[look])) ++look;
    AttributeSpan found;
    found.nameEnd = wordEnd;
    std::int32_t valueStart = wordStart;
    std::int32_t valueEnd = wordEnd;
    // The whitespace is passed with look, and q moves only when "=" follows; after a bare name q
    // stays at the name's end, so the next gap is right. A stray "=" gives an empty name, and
    // stepping over it here keeps the loop moving.
    if (look < n && t[look] == u'=') {
      q = look + 1;
      while (q < n && IsXmlSpace(t[q])) ++q;
      found.hasValue = true;
      found.valueStart = q;
      if (q < n && IsQuote(t[q])) {
        const XmlChar quote = t[q++];
        valueStart = q;
        while (q < n && t[q] != quote) ++q;
        valueEnd = q;
        if (q < n) ++q;
      } else {
        valueStart = q;
        while (q < n && !IsXmlSpace(t[q]) && t[q] != u'>') ++q;
        valueEnd = q;
      }
      found.valueEnd = q;
    } else {
      found.valueStart = wordStart;
      found.valueEnd = wordEnd;
    }
    // A copy carries the text and flags to NameMatches, so the cursor's own name range changes
    // only on a match.
    ScanCursor probe = cursor;
    probe.nameStart = wordStart;
    probe.nameEnd = wordEnd - 1;
    if (NameMatches(probe, name)) {
      // The cursor gets the value without quotes, while span includes them. An empty value b=''
      // gives nameEnd = nameStart - 1, hence a nameLength() of 0.
      cursor.nameStart = valueStart;
      cursor.nameEnd = valueEnd - 1;
      cursor.next = q;
      if (span) *span = found;
      return true;
    }
  }
}

}  // namespace zr::xml
