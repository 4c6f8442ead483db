// ScanNode's node types and syntax records, NameMatches and FindAttribute.
#include <gtest/gtest.h>

#include <vector>

#include "IndexInvariants.h"
#include "XmlScanner.h"

namespace {

using namespace zr::xml;
using test::Utf8;

// A copy of what ScanNode reports for one node, kept because ScanAll reuses a single NodeSpan for
// the whole text. The records are UTF-8 so that a mismatch prints legibly.
struct Node {
  std::int32_t type;
  std::int32_t length;
  std::int32_t flags;
  std::string records;
};

// Scans from the start until kEndOfText, which is not added to the list. The cursor carries the
// position from one call to the next, so the nodes come in text order.
std::vector<Node> ScanAll(const XmlString& text, std::int32_t flags = 0) {
  ScanCursor cursor(text, flags);
  NodeSpan node;
  std::vector<Node> nodes;
  while (ScanNode(cursor, node) != kEndOfText) {
    nodes.push_back({node.type, node.length, node.flags, Utf8(node.records)});
    // Each node should cover at least one unit, so n units give at most n nodes. Going beyond that
    // means no progress, and the overlong list then fails the comparison instead of the loop
    // running forever.
    if (nodes.size() > text.size() + 1) break;  // a scanner that stops moving
  }
  return nodes;
}

// EXPECT_EQ on two vectors of Node needs this to compare them element by element.
bool operator==(const Node& a, const Node& b) {
  return a.type == b.type && a.length == b.length && a.flags == b.flags && a.records == b.records;
}
// GoogleTest prints a Node through this when a comparison fails; without it the message would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Node& n) {
  return out << "{" << n.type << ", " << n.length << ", " << n.flags << ", \"" << n.records << "\"}";
}

TEST(ScanNode, NodeTypesAndRecords) {
  struct Case {
    const char16_t* text;
    std::vector<Node> nodes;
  };
  // A record's offset counts from the start of the text, not of the node before it: in "x<!x>" the
  // error begins at 1. In "<a b=\"x>y\" c='>'>" both inner ">" are quoted, so the tag runs to all
  // 17 units, while the quote in "<a b\"=>" stands before the "=" and opens nothing, so the tag
  // ends at the ">". An unterminated construct takes the rest of the text as one error node; its
  // type is "tag" where the text ends before the kind is known. "<1" gets two records, the bad
  // first character and then the missing end.
  const Case cases[] = {
      {u"<a>", {{kStartTagNode, 3, 0, ""}}},
      {u"</a >", {{kEndTagNode, 5, 0, ""}}},
      {u"abc", {{kTextNode, 3, 0, ""}}},
      {u" \t\r\n", {{kWhitespaceNode, 4, 0, ""}}},
      {u" x <a>", {{kTextNode, 3, 0, ""}, {kStartTagNode, 3, 0, ""}}},
      {u"<![CDATA[a<b>]]>", {{kCDataNode, 16, 0, ""}}},
      {u"<?pi x?>", {{kProcessingInstructionNode, 8, 0, ""}}},
      {u"<!-- c > -->", {{kCommentNode, 12, 0, ""}}},
      {u"<!DOCTYPE a [<!ENTITY e \"x>\"><!-- > --><?p > ?>]>", {{kDocumentTypeNode, 49, 0, ""}}},
      // A comment opening directly followed by ">" is complete.
      {u" <!-->x", {{kWhitespaceNode, 1, 0, ""}, {kCommentNode, 5, 0, ""}, {kTextNode, 1, 0, ""}}},
      // Empty elements: "/" right after the name, a blank or a quote.
      {u"<a/>", {{kStartTagNode, 4, kEmptyElementNode, ""}}},
      {u"<a b='1'/>", {{kStartTagNode, 10, kEmptyElementNode, ""}}},
      {u"<a />", {{kStartTagNode, 5, kEmptyElementNode, ""}}},
      {u"<a b=c/>", {{kStartTagNode, 8, 0, ""}}},
      // Quotes: ">" inside a quoted value does not end the tag, inside an unquoted one it does.
      {u"<a b=\"x>y\" c='>'>", {{kStartTagNode, 17, 0, ""}}},
      {u"<a b=x>y>", {{kStartTagNode, 7, 0, ""}, {kTextNode, 2, 0, ""}}},
      {u"<a b== \"x>", {{kStartTagNode, 10, 0, ""}}},
      {u"<a b\"=>", {{kStartTagNode, 7, 0, ""}}},
      // Syntax errors become error nodes with their record.
      {u"<1a>", {{kErrorNode, 4, 0, "<first_tag_syntax offset=\"0\"></first_tag_syntax>"}}},
      {u"x<!x>", {{kTextNode, 1, 0, ""}, {kErrorNode, 4, 0, "<exclamation_tag_syntax offset=\"1\"></exclamation_tag_syntax>"}}},
      {u"<!-x>", {{kErrorNode, 5, 0, "<comment_tag_syntax offset=\"0\"></comment_tag_syntax>"}}},
      {u"<![x>", {{kErrorNode, 5, 0, "<cdata_section_syntax offset=\"0\"></cdata_section_syntax>"}}},
      {u"< <a>", {{kErrorNode, 2, 0, "<first_tag_syntax offset=\"0\"></first_tag_syntax>"}, {kStartTagNode, 3, 0, ""}}},
      // Nested syntax errors stay with the document type declaration.
      {u"<!DOCTYPE a [<!x>]>", {{kDocumentTypeNode, 19, 0, "<doctype_tag_syntax offset=\"0\"></doctype_tag_syntax>"}}},
      // The text ends inside a construct.
      {u"<a b='>", {{kErrorNode, 7, 0, "<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"></unterminated_tag_syntax>"}}},
      {u"</a", {{kErrorNode, 3, 0, "<unterminated_tag_syntax type=\"end_tag\" offset=\"0\"></unterminated_tag_syntax>"}}},
      {u"<?x >", {{kErrorNode, 5, 0, "<unterminated_tag_syntax type=\"processing_instruction\" offset=\"0\"></unterminated_tag_syntax>"}}},
      {u"<!-- -", {{kErrorNode, 6, 0, "<unterminated_tag_syntax type=\"comment\" offset=\"0\"></unterminated_tag_syntax>"}}},
      {u"<![CDATA[x]>", {{kErrorNode, 12, 0, "<unterminated_tag_syntax type=\"cdata_section\" offset=\"0\"></unterminated_tag_syntax>"}}},
      {u"<!DOCTYPE a [<!ENTITY e '>", {{kErrorNode, 26, 0, "<unterminated_tag_syntax type=\"document_type\" offset=\"0\"></unterminated_tag_syntax>"}}},
      {u"ab<", {{kTextNode, 2, 0, ""}, {kErrorNode, 1, 0, "<unterminated_tag_syntax type=\"tag\" offset=\"2\"></unterminated_tag_syntax>"}}},
      {u"<!", {{kErrorNode, 2, 0, "<unterminated_tag_syntax type=\"tag\" offset=\"0\"></unterminated_tag_syntax>"}}},
      {u"<1", {{kErrorNode, 2, 0, "<first_tag_syntax offset=\"0\"></first_tag_syntax><unterminated_tag_syntax type=\"tag\" offset=\"0\"></unterminated_tag_syntax>"}}},
  };
  for (const Case& c : cases) {
    // Comparing the full lists also checks where each node ends, since a wrong length shifts the
    // nodes after it.
    EXPECT_EQ(ScanAll(c.text), c.nodes) << Utf8(c.text);
  }
}

// The indexer can take a tag's name from the cursor only if each scan leaves nameStart and nameEnd
// on it.
TEST(ScanNode, NamesAreLeftInTheCursor) {
  const XmlString text = u"<ns:a\tb='1'></ns:a><?xml v?><b/>";
  ScanCursor cursor(text, 0);
  NodeSpan node;
  const char* names[] = {"ns:a", "ns:a", "xml", "b"};
  for (const char* expected : names) {
    ScanNode(cursor, node);
    // nameEnd is the name's last unit, not one past it, hence the + 1. For the first tag the range
    // is 1 to 4, which gives "ns:a": the prefix belongs to the name and the tab ends it.
    EXPECT_EQ(Utf8(text.substr(static_cast<std::size_t>(cursor.nameStart),
                               static_cast<std::size_t>(cursor.nameEnd - cursor.nameStart + 1))),
              expected);
  }
  // At the end the scan yields an empty node and leaves the cursor at the text's length.
  EXPECT_EQ(ScanNode(cursor, node), kEndOfText);
  EXPECT_EQ(node.length, 0);
  EXPECT_EQ(cursor.next, static_cast<std::int32_t>(text.size()));
}

TEST(ScanNode, AnyTextScansToItsEndWithoutReadingPastIt) {
  // Lone surrogates, NULs, every ASCII character after "<".
  XmlString text = u"<a\xD800>\xDC00<\0b>";
  // The NUL is appended separately because a string built from a literal ends at the literal's
  // first NUL.
  text.push_back(0);
  // Adds 128 pairs, so each ASCII character, control characters and quotes included, comes
  // directly after a "<" once.
  for (XmlChar c = 0; c < 128; ++c) {
    text += u'<';
    text += c;
  }
  std::int64_t covered = 0;
  for (const Node& n : ScanAll(text)) covered += n.length;
  // The lengths must add up to the whole text: a skipped unit would make the sum too small, a node
  // reaching past the end too large.
  EXPECT_EQ(covered, static_cast<std::int64_t>(text.size()));
}

TEST(NameMatches, ExactOrWithoutAsciiCase) {
  struct Case {
    const char16_t* name;
    const char16_t* candidate;
    std::int32_t flags;
    bool matches;
  };
  // The candidate may run on after the name: it matches when the text ends there or a character
  // follows that cannot continue a name, such as a blank, "=", "/" or a bracket. So "abc" matches
  // "abc=1" but not "abcd", and a shorter candidate fails.
  const Case cases[] = {
      {u"abc", u"abc", 0, true},
      {u"abc", u"abc def", 0, true},
      {u"abc", u"abc=1", 0, true},
      {u"abc", u"abc/", 0, true},
      {u"abc", u"abc[1]", 0, true},
      {u"abc", u"abc]", 0, true},
      {u"abc", u"abcd", 0, false},
      {u"abc", u"ab", 0, false},
      {u"abc", u"ABC", 0, false},
      {u"abc", u"ABC", IgnoreCase, true},
      {u"\u00e9A", u"\u00e9a", IgnoreCase, false},  // past a non-ASCII character case counts
      {u"A\u00e9", u"a\u00e9", IgnoreCase, true},
      {u"\u00c9", u"\u00e9", IgnoreCase, false},  // only ASCII letters fold
      {u"", u"", 0, true},
  };
  for (const Case& c : cases) {
    const XmlString name = c.name;
    ScanCursor cursor(name, c.flags);
    cursor.nameStart = 0;
    // The end is inclusive, so the empty name gets nameEnd -1, one below nameStart, which is how
    // an empty range is written.
    cursor.nameEnd = static_cast<std::int32_t>(name.size()) - 1;
    EXPECT_EQ(NameMatches(cursor, XmlString(c.candidate)), c.matches) << Utf8(c.name) << " / " << Utf8(c.candidate);
  }
}

TEST(FindAttribute, FindsValuesAndTheInsertionPoint) {
  struct Case {
    const char16_t* tag;
    const char16_t* name;
    bool found;
    const char* valueOrRest;  // the value found, or the text from cursor.next
  };
  // A value is reported without its quotes, and an attribute without a value, like e, reports its
  // own name. The tag's name is no attribute, so looking for "a" in "<a ...>" fails. In "<a
  // b=\"1\" />" a failed search stops at 8, before the blank, so that an attribute inserted there
  // keeps the " />" behind it.
  const Case cases[] = {
      {u"<a b=\"1\" c='2' d=3 e>", u"b", true, "1"},
      {u"<a b=\"1\" c='2' d=3 e>", u"c", true, "2"},
      {u"<a b=\"1\" c='2' d=3 e>", u"d", true, "3"},
      {u"<a b=\"1\" c='2' d=3 e>", u"e", true, "e"},
      {u"<a b=\"1\" c='2' d=3 e>", u"a", false, ">"},
      {u"<a b=\"1\" />", u"x", false, " />"},
      {u"<a>", u"x", false, ">"},
      {u"<a b = \"x y\">", u"b", true, "x y"},
      {u"<?xml version=\"1.0\" encoding='gbk'?>", u"encoding", true, "gbk"},
      {u"<?xml version=\"1.0\"?>", u"encoding", false, "?>"},
  };
  for (const Case& c : cases) {
    const XmlString tag = c.tag;
    ScanCursor cursor(tag, 0);
    // The search has to start on the tag's name, which is one unit in, or two after "<?".
    cursor.next = tag[1] == u'?' ? 2 : 1;
    const bool found = FindAttribute(cursor, c.name);
    EXPECT_EQ(found, c.found) << Utf8(c.tag);
    // The two outcomes use different cursor fields: found, the value is nameStart to nameEnd
    // inclusive; not found, next is the insertion point.
    const XmlString got = found ? tag.substr(static_cast<std::size_t>(cursor.nameStart),
                                             static_cast<std::size_t>(cursor.nameEnd - cursor.nameStart + 1))
                                : tag.substr(static_cast<std::size_t>(cursor.next));
    EXPECT_EQ(Utf8(got), c.valueOrRest) << Utf8(c.tag) << " / " << Utf8(c.name);
  }
}

}  // namespace
