// IndexDocument's verdict, records and the tree it builds, for well-formed
// and broken texts, and texts of any size and depth.
#include <gtest/gtest.h>

#include "IndexInvariants.h"
#include "XmlDoc.h"

namespace {

using namespace zr::xml;
using test::CheckIndex;
using test::DescribeTree;
using test::Utf8;

// One indexing outcome in comparable form: what AssignText returned, the tree as DescribeTree
// prints it and the result records as UTF-8. It is an aggregate, so the case tables can write it
// in braces in this member order.
struct Indexed {
  bool verdict;
  std::string tree;
  std::string result;
};

// Flags go in before AssignText, because that call does the indexing and end tags are matched
// under the flags of that moment. Every case also passes CheckIndex here, so a table row needs
// only verdict, tree and records.
Indexed Index(const XmlString& text, std::int32_t flags = 0) {
  XmlDoc doc;
  doc.docFlags = flags;
  const bool verdict = doc.AssignText(text);
  EXPECT_EQ(CheckIndex(doc), "") << Utf8(text);
  return {verdict, DescribeTree(doc), Utf8(doc.result)};
}

TEST(IndexDocument, VerdictTreeAndRecords) {
  struct Case {
    const char16_t* text;
    std::int32_t flags;
    Indexed expected;
  };
  // Offsets count units from the start of the text. In "<a><b><c></c></a>" b starts at 3 and the
  // end tag that exposes it at 13; offset2 is 14, one past that tag's "<". When the text runs out
  // instead, offset2 is the text's length, as the 9 for "<a><b><c>", whose records come innermost
  // first. There the unended elements also end up side by side, which is why root_has_sibling
  // follows.
  const Case cases[] = {
      {u"", 0, {false, "", ""}},
      {u"<?xml version=\"1.0\"?>\r\n", 0, {false, "", "<no_root_element></no_root_element>"}},
      {u"<?xml version=\"1.0\"?>\r\n<!DOCTYPE r><!-- c --><r a='1'>t<![CDATA[<x>]]><e/><?p?></r>\r\n", 0,
       {true, "r\n e\n", ""}},
      {u"<a/><b/>", 0, {false, "a\nb\n", "<root_has_sibling></root_has_sibling>"}},
      {u"<a><b><c></c></a>", 0,
       {false, "a\n b\n c\n", "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"14\"></unended_start_tag>"}},
      {u"<a></x><b/></a>", 0,
       {false, "a\n b\n", "<lone_end_tag tagname=\"x\" offset=\"3\"></lone_end_tag>"}},
      {u"</x>", 0,
       {false, "", "<lone_end_tag tagname=\"x\" offset=\"0\"></lone_end_tag><no_root_element></no_root_element>"}},
      {u"<A></a>", IgnoreCase, {true, "A\n", ""}},
      {u"<A></a>", 0,
       {false, "A\n",
        "<lone_end_tag tagname=\"a\" offset=\"3\"></lone_end_tag>"
        "<unended_start_tag tagname=\"A\" offset=\"0\" offset2=\"7\"></unended_start_tag>"}},
      {u"<r><1></r>", 0, {false, "r\n", "<first_tag_syntax offset=\"3\"></first_tag_syntax>"}},
      // Records of nested items stay with the declaration; the document is still well-formed.
      {u"<!DOCTYPE r [<!x>]><r/>", 0, {true, "r\n", ""}},
      {u"<a><b><c>", 0,
       {false, "a\nb\nc\n",
        "<unended_start_tag tagname=\"c\" offset=\"6\" offset2=\"9\"></unended_start_tag>"
        "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"9\"></unended_start_tag>"
        "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"9\"></unended_start_tag>"
        "<root_has_sibling></root_has_sibling>"}},
  };
  for (const Case& c : cases) {
    const Indexed got = Index(c.text, c.flags);
    EXPECT_EQ(got.verdict, c.expected.verdict) << Utf8(c.text);
    EXPECT_EQ(got.tree, c.expected.tree) << Utf8(c.text);
    EXPECT_EQ(got.result, c.expected.result) << Utf8(c.text);
  }
}

TEST(IndexDocument, UnendedElementGivesItsChildrenToItsParent) {
  // a holds an unclosed b, which holds c and d; then a's end tag.
  XmlDoc doc(u"<a><b><c><x/></c><d/></a>");
  ASSERT_EQ(CheckIndex(doc), "");
  const ElementTable& t = doc.elements;
  // Entries are numbered in the order of their start tags, from 1; entry 0 stands for the
  // document.
  const std::int32_t a = 1, b = 2, c = 3, x = 4, d = 5;
  EXPECT_EQ(t[b].flags & HasNoEndTag, HasNoEndTag);
  // An unended element shrinks to its start tag: no content, no children, no end tag.
  EXPECT_EQ(t[b].length, t[b].startTagLength());
  EXPECT_EQ(t[b].firstChild, 0);
  EXPECT_EQ(t[a].firstChild, b);
  // b's former children follow it in a's list, giving b, c, d. With the root at level 0, c moves
  // up from level 2 to 1, and x below it from 3 to 2.
  EXPECT_EQ(t[b].next, c);
  EXPECT_EQ(t[c].next, d);
  EXPECT_EQ(t[c].parent, a);
  EXPECT_EQ(t[c].level(), 1);
  EXPECT_EQ(t[x].level(), 2);
  EXPECT_EQ(t[x].parent, c);
  // The first child's prev holds the last sibling, so the list is a ring backwards, while next
  // ends in 0.
  EXPECT_EQ(t[t[a].firstChild].prev, d);
  EXPECT_EQ(t[a].endTagLength(), 4);
  EXPECT_EQ(t[0].flags & IllFormed, IllFormed);
  EXPECT_EQ(Utf8(doc.result), "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"22\"></unended_start_tag>");
}

TEST(IndexDocument, ErrorsAreMarkedOnTheEnclosingElement) {
  // Entry 1 is r and entry 2 is a. The bad "<1>" lies directly in a, so only a is marked and the
  // mark does not climb to r.
  XmlDoc doc(u"<r><a><1></a><b></b></r>");
  EXPECT_EQ(doc.elements[2].flags & HoldsError, HoldsError);
  EXPECT_EQ(doc.elements[1].flags & HoldsError, 0u);
  // An unended element passes its error on to its parent.
  XmlDoc unended(u"<r><a><1></r>");
  EXPECT_EQ(unended.elements[2].flags & HoldsError, 0u);
  EXPECT_EQ(unended.elements[1].flags & HoldsError, HoldsError);
}

TEST(IndexDocument, DeepNestingNeedsNoRecursion) {
  // Deep enough that a call per level would put the stack at risk; the text holds 60000 start tags
  // of 3 units and as many end tags of 4.
  constexpr int kDepth = 60000;
  XmlString open, close;
  for (int i = 0; i < kDepth; ++i) open += u"<e>";
  for (int i = 0; i < kDepth; ++i) close += u"</e>";
  XmlDoc nested(open + close);
  EXPECT_TRUE(nested.result.empty());
  EXPECT_EQ(CheckIndex(nested), "");
  // The innermost element is the last entry taken, and levels count from 0 at the root, hence
  // 59999.
  EXPECT_EQ(nested.elements[kDepth].level(), kDepth - 1);
  // Append into the innermost element and shift everything around it.
  nested.ResetPosition();
  // Each round finds the single child at the current position and steps into it, so after kDepth
  // rounds the position is inside the innermost element. ASSERT stops at the first failure instead
  // of reporting thousands.
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_TRUE(nested.FindElement(u"e"));
    ASSERT_TRUE(nested.EnterElement());
  }
  // The insertion lengthens every one of the 60000 enclosing elements, so CheckIndex afterwards
  // covers the adjustment of the whole chain.
  ASSERT_TRUE(nested.InsertElement(u"x", u"1", 0));
  EXPECT_EQ(CheckIndex(nested), "");

  // Never closed: every element is unended and they all end up side by side.
  XmlDoc unclosed(open);
  EXPECT_EQ(CheckIndex(unclosed), "");
  EXPECT_EQ(unclosed.elements[kDepth].level(), 0);
  EXPECT_EQ(unclosed.elements[kDepth].parent, 0);
}

TEST(IndexDocument, LargeTextIsIndexedInOnePass) {
  XmlString text = u"<root>";
  for (int i = 0; i < 200000; ++i) text += u"<item id=\"" + XmlString(1, static_cast<XmlChar>(u'a' + i % 26)) + u"\">v</item>";
  text += u"</root>";
  XmlDoc doc(text);
  EXPECT_TRUE(doc.result.empty());
  // 200000 items, the root and entry 0 take entries 0 to 200001, so the next free one is 200002.
  EXPECT_EQ(doc.nextFree, 200002);
  EXPECT_EQ(CheckIndex(doc), "");
}

TEST(IndexDocument, StartTagBeyondTheWidthIsAnError) {
  // The value alone is 4194304 units, 2 to the power of 22; with "<a b='" and "'>" the start tag
  // comes to 4194312.
  XmlString text = u"<r><a b='" + XmlString(4194304, u'x') + u"'></a><c/></r>";
  XmlDoc doc(text);
  EXPECT_EQ(CheckIndex(doc), "");
  // Only the record for the long tag, at offset 3 right after "<r>", is looked for, not the whole
  // result. The message is cut to 200 units to stay readable.
  EXPECT_NE(doc.result.find(u"<tag_length_limit offset=\"3\">"), XmlString::npos) << Utf8(doc.result.substr(0, 200));
  EXPECT_EQ(doc.elements[0].flags & IllFormed, IllFormed);
  // The oversized tag gets no entry, so c is r's only child.
  EXPECT_EQ(DescribeTree(doc), "r\n c\n");
}

TEST(IndexDocument, AnyTextIndexesWithoutBreakingTheIndex) {
  const XmlString texts[] = {
      XmlString(u"<a>\0</a>", 8),
      u"<a>\xD800</a>\xDC00<b/>",
      u"<<<>>>",
      u"<a b=\"></a>",
      u"<a><b></a></b>",
      u"</a></b><c>",
      u"<?xml?><!DOCTYPE [<!-- --><!ELEMENT x '>'><?p?><x y>]><a>",
      u"<a/></a><a></a/>",
  };
  // The verdicts are ignored on purpose: the assertion is the CheckIndex inside Index. The first
  // text passes its length, 8, because a literal would otherwise end at its NUL.
  for (const XmlString& text : texts) Index(text);
}

}  // namespace
