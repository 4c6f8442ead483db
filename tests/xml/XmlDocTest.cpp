// The element writer: exact markup, positions, attributes, refusals.
#include <gtest/gtest.h>

#include "IndexInvariants.h"
#include "XmlTestTexts.h"
#include "ResultRecord.h"
#include "TextPlatform.h"
#include "XmlDoc.h"

namespace {

using namespace zr::xml;
using test::CheckIndex;
using test::Utf8;

// Both sides go through Utf8, so a failed comparison prints narrow strings rather than lists of
// UTF-16 units.
#define EXPECT_TEXT(doc, expected) EXPECT_EQ(Utf8((doc).text), Utf8(expected))
// CheckIndex answers with an empty string for a sound index; comparing with "" puts its complaint
// into the failure output.
#define EXPECT_INDEX_OK(doc) EXPECT_EQ(CheckIndex(doc), "")

// Builds a document the way a writer does: insert an element, enter it, insert its children, leave
// it. Entries are numbered in the order of insertion, so R is 1, E is 2, A is 3 and B is 4. The
// second half checks that a position left earlier can be entered again to append more.
TEST(XmlDoc, AuditWriterSequenceGivesExactlySevenLines) {
  XmlDoc doc;
  // AssignText reports a declaration without a root element as a failure, but the text is kept and
  // the insertions below go behind it.
  EXPECT_FALSE(doc.AssignText(test::kUtf8Declaration));
  EXPECT_EQ(Utf8(doc.result), "<no_root_element></no_root_element>");
  ASSERT_TRUE(doc.InsertElement(u"R", nullptr, 0));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"E", nullptr, 0));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"A", u"1", 0));
  ASSERT_TRUE(doc.InsertElement(u"B", u"x<y", 0));
  ASSERT_TRUE(doc.LeaveElement());
  ASSERT_TRUE(doc.LeaveElement());
  EXPECT_TEXT(doc, test::kUtf8Declaration + u"<R>\r\n<E>\r\n<A>1</A>\r\n<B>x&lt;y</B>\r\n</E>\r\n</R>\r\n");
  EXPECT_INDEX_OK(doc);
  // Two calls of LeaveElement climb from B to E and from E to R. R is current again, its parent is
  // 0 (the level above the root), and E is remembered as the child position.
  EXPECT_EQ(doc.currentPos, 1);
  EXPECT_EQ(doc.parentPos, 0);
  EXPECT_EQ(doc.childPos, 2);

  // A second record after leaving the first goes between its end and the root's end.
  ASSERT_TRUE(doc.EnterElement());
  // Entering R takes up the remembered child 2, not a place before the first child. That is why
  // the next E lands after the first one.
  EXPECT_EQ(doc.currentPos, 2);
  ASSERT_TRUE(doc.InsertElement(u"E", nullptr, 0));
  EXPECT_TEXT(doc, test::kUtf8Declaration + u"<R>\r\n<E>\r\n<A>1</A>\r\n<B>x&lt;y</B>\r\n</E>\r\n<E></E>\r\n</R>\r\n");
  EXPECT_INDEX_OK(doc);

  // And the text re-indexes to the same tree.
  XmlDoc again(doc.text);
  EXPECT_TRUE(again.result.empty()) << Utf8(again.result);
  // CheckIndex only compares the index with its own text. Parsing the text afresh also shows
  // whether the insertions built the tree a parser would see.
  EXPECT_EQ(test::DescribeTree(again), test::DescribeTree(doc));
}

TEST(XmlDoc, EmptyValueIsAPairOfTagsUnlessShortFormIsAskedFor) {
  XmlDoc doc(u"<r></r>");
  ASSERT_TRUE(doc.FindElement(u"r"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"a", u"", 0));
  // The parent had nothing between its tags, so a line break is put after its start tag as well as
  // after the new element. NoLineBreaks, used below, drops both.
  EXPECT_TEXT(doc, u"<r>\r\n<a></a>\r\n</r>");

  struct Case {
    std::int32_t options;
    const char16_t* markup;
  };
  const Case cases[] = {
      {0, u"<b/>"},
      {SpaceBeforeSlash, u"<b />"},
      {NoEndTag, u"<b>"},
  };
  for (const Case& c : cases) {
    XmlDoc shortForm(u"<r></r>");
    shortForm.shortEmptyElements = true;
    shortForm.FindElement(u"r");
    shortForm.EnterElement();
    ASSERT_TRUE(shortForm.InsertElement(u"b", nullptr, c.options | NoLineBreaks));
    EXPECT_TEXT(shortForm, u"<r>" + XmlString(c.markup) + u"</r>");
    EXPECT_INDEX_OK(shortForm);
    EXPECT_EQ(shortForm.elements[2].endTagLength(), 0);
    // Both <b/> and an unclosed <b> have an end tag length of 0. The flag alone tells them apart,
    // so it must be set for NoEndTag and for neither of the other two forms.
    EXPECT_EQ((shortForm.elements[2].flags & HasNoEndTag) != 0, c.options == NoEndTag);
    // A value always gets the long form.
    ASSERT_TRUE(shortForm.InsertElement(u"c", u"v", NoLineBreaks));
    EXPECT_NE(shortForm.text.find(u"<c>v</c>"), XmlString::npos);
  }
}

// Without AsChild the new element becomes a sibling of the current one, after it or, with
// InsertBefore, ahead of it. As b is empty, the first and the last child come out as the same
// markup. In the row with line breaks, r already has content, so only the break behind the new
// element is added.
TEST(XmlDoc, InsertionOptionsPlaceTheElement) {
  struct Case {
    const char* what;
    std::int32_t options;
    const char16_t* expected;
  };
  // From <r><a></a><b></b></r> positioned on b, inside r.
  const Case cases[] = {
      {"after the current element", NoLineBreaks, u"<r><a></a><b></b><n>v</n></r>"},
      {"before the current element", NoLineBreaks | InsertBefore, u"<r><a></a><n>v</n><b></b></r>"},
      {"as last child of the current", NoLineBreaks | AsChild, u"<r><a></a><b><n>v</n></b></r>"},
      {"as first child of the current", NoLineBreaks | AsChild | InsertBefore, u"<r><a></a><b><n>v</n></b></r>"},
      {"value as CDATA", NoLineBreaks | AsCData, u"<r><a></a><b></b><n><![CDATA[v]]></n></r>"},
      {"with line breaks", 0, u"<r><a></a><b></b><n>v</n>\r\n</r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDoc doc(u"<r><a></a><b></b></r>");
    ASSERT_TRUE(doc.FindElement(u"r"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(u"b"));
    ASSERT_TRUE(doc.InsertElement(u"n", u"v", c.options));
    EXPECT_TEXT(doc, c.expected);
    EXPECT_INDEX_OK(doc);
    EXPECT_EQ(doc.nodeType, 1);
    // The entries are r 1, a 2, b 3 and the new n 4. With AsChild the position stays on b and n
    // becomes the child position; otherwise n itself becomes current, still under r.
    if (c.options & AsChild) {
      EXPECT_EQ(doc.currentPos, 3);
      EXPECT_EQ(doc.childPos, 4);
    } else {
      EXPECT_EQ(doc.currentPos, 4);
      EXPECT_EQ(doc.parentPos, 1);
    }
  }
}

TEST(XmlDoc, InsertingBeforeTheFirstChildMakesItFirst) {
  XmlDoc doc(u"<r><a></a></r>");
  doc.FindElement(u"r");
  doc.EnterElement();
  doc.FindElement(u"a");
  ASSERT_TRUE(doc.InsertElement(u"z", nullptr, InsertBefore));
  EXPECT_TEXT(doc, u"<r><z></z>\r\n<a></a></r>");
  EXPECT_INDEX_OK(doc);
  // Entry numbers follow insertion, not text order: z is entry 3 although it stands before a,
  // entry 2. The first child's prev holds the last child, here a, so code walking backwards can't
  // take 0 as the sign of the first sibling.
  EXPECT_EQ(doc.elements[1].firstChild, 3);
  EXPECT_EQ(doc.elements[3].prev, 2);
}

// A parent without content has to be opened before it can hold a child. The slash goes, a blank in
// front of it stays, and an end tag is written if there was none. The three starting forms (lone
// tag, unclosed tag, pair of tags) must end in the same shape.
TEST(XmlDoc, LoneTagParentGrowsAnEndTag) {
  struct Case {
    const char16_t* text;
    std::int32_t options;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"<p/>", 0, u"<p>\r\n<e></e>\r\n</p>"},
      {u"<p a='1' />", 0, u"<p a='1' >\r\n<e></e>\r\n</p>"},
      {u"<p/>", NoLineBreaks, u"<p><e></e></p>"},
      // An unclosed start tag is an empty parent too.
      {u"<p>", 0, u"<p>\r\n<e></e>\r\n</p>"},
      {u"<p>", NoLineBreaks, u"<p><e></e></p>"},
      // A start tag directly followed by its end tag.
      {u"<p></p>", 0, u"<p>\r\n<e></e>\r\n</p>"},
      {u"<p></p>", NoLineBreaks, u"<p><e></e></p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    XmlDoc doc(c.text);
    ASSERT_TRUE(doc.FindElement(u"p"));
    ASSERT_TRUE(doc.InsertElement(u"e", nullptr, c.options | AsChild));
    EXPECT_TEXT(doc, c.expected);
    EXPECT_INDEX_OK(doc);
    const ElementEntry& p = doc.elements[1];
    // The end tag </p> is 4 units whichever form the parent had, and the flag of an unclosed tag
    // must be gone once that end tag exists.
    EXPECT_EQ(p.endTagLength(), 4);
    EXPECT_EQ(p.flags & HasNoEndTag, 0u);
    // Dropping the slash shortens the start tag: <p/> has 4 units, <p> has 3. If the stored length
    // were not reduced with it, this unit would be a line break or the child's "<" instead of ">".
    EXPECT_EQ(doc.text.substr(static_cast<std::size_t>(p.start + p.startTagLength() - 1), 1), u">");
  }
}

TEST(XmlDoc, EntityEncoding) {
  struct Case {
    const char16_t* value;
    std::int32_t options;
    const char16_t* encoded;
  };
  // Quotes are encoded for AttributeText only. KeepEntityRefs spares an ampersand only when a
  // complete reference follows: "&#38;" and "&x-1.y;" stay, while "&1;" (a name can't start with a
  // digit), "&;" (no name) and "&a" (no semicolon) have their ampersand encoded.
  const Case cases[] = {
      {u"a<b>&c", 0, u"a&lt;b&gt;&amp;c"},
      {u"it's \"x\"", 0, u"it's \"x\""},
      {u"it's \"x\"", AttributeText, u"it&apos;s &quot;x&quot;"},
      {u"\u4e2d\x01\U0001F600", 0, u"\u4e2d\x01\U0001F600"},
      {u"&amp; & &#38; &x-1.y; &1; &;", 0, u"&amp;amp; &amp; &amp;#38; &amp;x-1.y; &amp;1; &amp;;"},
      {u"&amp; & &#38; &x-1.y; &1; &;", KeepEntityRefs, u"&amp; &amp; &#38; &x-1.y; &amp;1; &amp;;"},
      {u"&\u00e9t\u00e9; &a", KeepEntityRefs, u"&\u00e9t\u00e9; &amp;a"},
      // Longer values: the character to encode first, last and across every
      // place of the 8-unit blocks the search takes, and in the last partial block.
      {u"0123456789abcdefg", 0, u"0123456789abcdefg"},
      {u"<123456789abcdefg", 0, u"&lt;123456789abcdefg"},
      {u"0123456<89abcdef>", 0, u"0123456&lt;89abcdef&gt;"},
      {u"01234567&9abcdefgh", 0, u"01234567&amp;9abcdefgh"},
      {u"0123456789abcdefg>", 0, u"0123456789abcdefg&gt;"},
      {u"0123456789'abcdefghi\"", 0, u"0123456789'abcdefghi\""},
      {u"0123456789'abcdefghi\"", AttributeText, u"0123456789&apos;abcdefghi&quot;"},
      {u"\u5f20\u4f1f\u4fe1\u606f\u5b89\u5168\u90e8\u62d4\u51fa\u5ba1\u8ba1&", 0,
       u"\u5f20\u4f1f\u4fe1\u606f\u5b89\u5168\u90e8\u62d4\u51fa\u5ba1\u8ba1&amp;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(EncodeEntities(c.value, c.options)), Utf8(c.encoded)) << Utf8(c.value);
  }
  // A CDATA section can't contain "]]>", so each one is split between two sections. The value here
  // becomes three sections holding "a]]", ">b]]" and ">", which read back to back give the value
  // again.
  EXPECT_EQ(Utf8(WrapCData(u"a]]>b]]>")), "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>");
  EXPECT_EQ(Utf8(WrapCData(u"")), "<![CDATA[]]>");
}

// A new attribute goes behind the last one, ahead of any blank and slash that close the tag. An
// existing one keeps its place and the blanks around its equals sign, but its value is always
// rewritten in double quotes, whatever quoting it had. The name must match whole: bb is not taken
// for b.
TEST(XmlDoc, SetAttributeAddsAtTheEndOrReplacesInPlace) {
  struct Case {
    const char16_t* text;
    const char16_t* name;
    const char16_t* value;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"<a>x</a>", u"n", u"1", u"<a n=\"1\">x</a>"},
      {u"<a b='2'>x</a>", u"n", u"1", u"<a b='2' n=\"1\">x</a>"},
      {u"<a b='2' />", u"n", u"1", u"<a b='2' n=\"1\" />"},
      {u"<a b='2'/>", u"b", u"3", u"<a b=\"3\"/>"},
      {u"<a b=2 c=\"4\">x</a>", u"b", u"<\"'>", u"<a b=\"&lt;&quot;&apos;&gt;\" c=\"4\">x</a>"},
      {u"<a b = \"2\">x</a>", u"b", u"", u"<a b = \"\">x</a>"},
      {u"<a bb='1'>x</a>", u"b", u"2", u"<a bb='1' b=\"2\">x</a>"},
      // A bare attribute name gains its value.
      {u"<a b c='1'>x</a>", u"b", u"2", u"<a b=\"2\" c='1'>x</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    // The element stands inside r and in front of z, so a start tag that changes its length must
    // also move the entry of z and resize r. An element on its own would not show a missed shift.
    XmlDoc doc(XmlString(u"<r>") + c.text + u"<z/></r>");
    doc.FindElement(u"r");
    doc.EnterElement();
    ASSERT_TRUE(doc.FindElement(u"a"));
    ASSERT_TRUE(doc.SetAttribute(doc.currentPos, c.name, c.value, 0));
    EXPECT_TEXT(doc, XmlString(u"<r>") + c.expected + u"<z/></r>");
    EXPECT_INDEX_OK(doc);
    XmlDoc again(doc.text);
    EXPECT_EQ(test::DescribeTree(again), test::DescribeTree(doc));
  }
}

TEST(XmlDoc, FindElementWalksSiblingsFromTheCurrentPosition) {
  XmlDoc doc(u"<r><a/><b/><a x='1'/><c/></r>");
  EXPECT_TRUE(doc.FindElement(u"r"));
  EXPECT_TRUE(doc.EnterElement());
  EXPECT_TRUE(doc.FindElement(u"a"));
  // The entries are r 1, a 2, b 3, the second a 4 and c 5. Each search starts behind the current
  // sibling, so the same name finds 2 first and then 4.
  EXPECT_EQ(doc.currentPos, 2);
  EXPECT_TRUE(doc.FindElement(u"a"));
  EXPECT_EQ(doc.currentPos, 4);
  EXPECT_FALSE(doc.FindElement(u"a"));  // no wrapping round
  EXPECT_EQ(doc.currentPos, 4);
  // An empty name matches whichever sibling comes next.
  EXPECT_TRUE(doc.FindElement(u""));
  EXPECT_EQ(doc.currentPos, 5);

  // A bracketed condition is checked for its form but not applied: the only b has no attribute x,
  // no child c and no second occurrence, yet b[@x], b[c] and b[2] find it. Malformed brackets and
  // a leading slash are refused, and names match whole and by case.
  const struct {
    const char16_t* name;
    bool found;
  } names[] = {
      {u"b", true}, {u"b[2]", true}, {u"b[@x]", true}, {u"b[@x='1']", true}, {u"b[c]", true},
      {u"/b", false}, {u"b[", false}, {u"b[]", false}, {u"b[@]", false}, {u"b[2", false}, {u"B", false}, {u"bb", false},
  };
  for (const auto& n : names) {
    // A search goes on from the current sibling, so without starting over, a b found in one round
    // would be passed over in the next.
    doc.ResetPosition();
    doc.FindElement(u"r");
    doc.EnterElement();
    EXPECT_EQ(doc.FindElement(n.name), n.found) << Utf8(n.name);
  }
  // The flag is set after the text was indexed, so it must take effect at the time of the search.
  doc.docFlags = IgnoreCase;
  doc.ResetPosition();
  doc.FindElement(u"R");
  EXPECT_TRUE(doc.EnterElement());
  EXPECT_TRUE(doc.FindElement(u"B"));
}

TEST(XmlDoc, RefusalsChangeNothing) {
  XmlDoc doc(u"<r><a/></r>");
  const XmlString before = doc.text;
  EXPECT_FALSE(doc.EnterElement());  // no current element right after AssignText
  EXPECT_FALSE(doc.LeaveElement());
  EXPECT_FALSE(doc.InsertElement(u"x", nullptr, AsChild));  // no current element
  EXPECT_FALSE(doc.SetAttribute(1, u"n", u"v", 0));          // nodeType is not element
  EXPECT_FALSE(doc.SetAttribute(0, u"n", u"v", 0));
  ASSERT_TRUE(doc.FindElement(u"r"));
  // A value needs an end tag to close it, so NoEndTag together with a value is refused.
  EXPECT_FALSE(doc.InsertElement(u"x", u"value", NoEndTag));
  EXPECT_FALSE(doc.FindElement(u"/r"));

  // ReadMode refuses whatever would change the text. WriteMode, set below, refuses searching,
  // inserting a child and replacing the text.
  doc.docFlags = ReadMode;
  EXPECT_FALSE(doc.AssignText(u"<other/>"));
  EXPECT_FALSE(doc.InsertElement(u"x", nullptr, 0));
  EXPECT_FALSE(doc.SetAttribute(1, u"n", u"v", 0));
  doc.docFlags = WriteMode;
  EXPECT_FALSE(doc.AssignText(u"<other/>"));
  EXPECT_FALSE(doc.InsertElement(u"x", nullptr, AsChild));
  EXPECT_FALSE(doc.FindElement(u"a"));
  // One comparison at the end covers the refusals above, since a change made by one of them would
  // still be in the text.
  EXPECT_EQ(doc.text, before);
  EXPECT_INDEX_OK(doc);
  // WriteMode still allows appending beside the current element.
  EXPECT_TRUE(doc.InsertElement(u"x", nullptr, NoLineBreaks));
  EXPECT_TEXT(doc, u"<r><a/></r><x></x>");
}

// An index that is no live entry: past the last element taken, stale from
// before a re-assignment, beyond the table's capacity or negative.
TEST(XmlDoc, OperationsOnAnIndexThatIsNoLiveEntryAreRefused) {
  XmlDoc doc(u"<r><a/><b/><c/></r>");
  ASSERT_TRUE(doc.FindElement(u"r"));
  // Entry 0 is no element, and r, a, b and c take 1 to 4, so 5 is the first index not in use.
  ASSERT_EQ(doc.nextFree, 5);
  const std::int32_t capacity = doc.elements.capacity();
  // The list covers both sides of each limit: the first unused entries, the last one the table has
  // room for, indices past its capacity, and the extremes, where adding to or negating an index
  // would overflow.
  const std::int32_t indices[] = {0, -1, doc.nextFree, doc.nextFree + 1, capacity - 1, capacity,
                                  capacity + 1, ElementTable::kSegmentEntries, 3 * ElementTable::kSegmentEntries + 7,
                                  INT32_MAX, INT32_MIN};
  const XmlString before = doc.text;
  for (const std::int32_t index : indices) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(doc.SetAttribute(index, u"n", u"v", 0));
    EXPECT_EQ(doc.ElementName(index), u"");
    EXPECT_EQ(doc.text, before);
    EXPECT_EQ(doc.currentPos, 1);
    EXPECT_INDEX_OK(doc);
  }
  // Entries of the text before a re-assignment are no longer live.
  XmlDoc smaller(u"<r><a/><b/><c/></r>");
  ASSERT_TRUE(smaller.AssignText(u"<r/>"));
  ASSERT_TRUE(smaller.FindElement(u"r"));
  // Index 3 was b in the first text. The new one has entry 1 only, so anything the table may still
  // hold at 3 must not be reached.
  EXPECT_FALSE(smaller.SetAttribute(3, u"n", u"v", 0));
  EXPECT_EQ(smaller.text, u"<r/>");
  // The live ones still work.
  EXPECT_TRUE(doc.SetAttribute(4, u"n", u"v", 0));
  EXPECT_EQ(doc.ElementName(4), u"c");
  EXPECT_TEXT(doc, u"<r><a/><b/><c n=\"v\"/></r>");
}

// The limits are 1,023 units for an end tag and 4,194,303 for a start tag, that is 2^10 - 1 and
// 2^22 - 1; the two lengths together take 32 bits. An operation that would exceed either one must
// be refused before it touches the text.
TEST(XmlDoc, WhatTheTagLengthWordCannotHoldIsRefused) {
  XmlDoc doc(u"<r></r>");
  doc.FindElement(u"r");
  doc.EnterElement();
  const XmlString longest(1020, u'n');  // end tag of 1,023 units
  EXPECT_TRUE(doc.InsertElement(longest, nullptr, 0));
  EXPECT_INDEX_OK(doc);
  const XmlString before = doc.text;
  EXPECT_FALSE(doc.InsertElement(longest + u"n", nullptr, 0));
  EXPECT_EQ(doc.text, before);

  // A start tag of at most 4,194,303 units.
  XmlDoc big(u"<a></a>");
  big.FindElement(u"a");
  // The 8 units are the six of <a n=" and the two of "> so this value brings the start tag exactly
  // to the limit. The attribute m below would add 6 more.
  const XmlString value(4194303 - 8, u'v');  // <a n="..."> is 8 units around the value
  EXPECT_TRUE(big.SetAttribute(1, u"n", value, 0));
  EXPECT_EQ(big.elements[1].startTagLength(), 4194303);
  EXPECT_FALSE(big.SetAttribute(1, u"m", u"1", 0));
  EXPECT_EQ(big.elements[1].startTagLength(), 4194303);
  EXPECT_INDEX_OK(big);
}

// The options choose the attribute names: the value is written as tagname and the numbers as
// offset and offset2 unless a flag names them otherwise. A null value is left out, and so is a
// number of -1, except under NumberAttr, which writes it.
TEST(XmlDoc, ResultRecords) {
  struct Case {
    const char16_t* name;
    const char16_t* value;
    std::int32_t number, number2, options;
    const char* record;
  };
  const Case cases[] = {
      {u"write", u"UTF-8", 123, -1, EncodingAttr | LengthAttr, "<write encoding=\"UTF-8\" length=\"123\"></write>"},
      {u"bom", nullptr, -1, -1, 0, "<bom></bom>"},
      {u"lone_end_tag", u"a", 7, -1, 0, "<lone_end_tag tagname=\"a\" offset=\"7\"></lone_end_tag>"},
      {u"unended_start_tag", u"b", 3, 20, 0, "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"20\"></unended_start_tag>"},
      {u"x", u"t", -1, -1, TypeAttr | NumberAttr, "<x type=\"t\" n=\"-1\"></x>"},
      {u"x", u"a\"<", 2, -1, MessageAttr | CountAttr, "<x msg=\"a&quot;&lt;\" count=\"2\"></x>"},
  };
  for (const Case& c : cases) {
    XmlString result;
    AddResultRecord(result, c.name, c.value, c.number, c.number2, c.options);
    EXPECT_EQ(Utf8(result), c.record);
  }
  XmlString result;
  AddResultRecord(result, u"converted_from", u"UTF-16", 120, -1, EncodingAttr | LengthAttr);
  AddResultRecord(result, u"write", u"UTF-8", 123, -1, EncodingAttr | LengthAttr);
  EXPECT_EQ(Utf8(result),
            "<converted_from encoding=\"UTF-16\" length=\"120\"></converted_from>"
            "<write encoding=\"UTF-8\" length=\"123\"></write>");
  // FindExisting adds to the first earlier record of the name, or does nothing.
  AddResultRecord(result, u"converted_from", nullptr, 5, -1, FindExisting | CountAttr);
  AddResultRecord(result, u"missing", u"v", 5, -1, FindExisting);
  EXPECT_EQ(Utf8(result),
            "<converted_from encoding=\"UTF-16\" length=\"120\" count=\"5\"></converted_from>"
            "<write encoding=\"UTF-8\" length=\"123\"></write>");

  // The limit is tested before a record is added, not after: at 999 units a whole record still
  // goes in and carries the result past 1,000, while at 1,000 nothing more is taken.
  XmlString full(999, u'x');
  AddResultRecord(full, u"r", nullptr, -1, -1, 0);
  EXPECT_GT(full.size(), 999u);
  XmlString capped(1000, u'x');
  AddResultRecord(capped, u"r", nullptr, -1, -1, 0);
  EXPECT_EQ(capped, XmlString(1000, u'x'));
}

TEST(XmlDoc, AssigningNullReleasesTheTable) {
  XmlDoc doc(XmlString(100000, u' ') + u"<a/>");
  // The table is sized from the length of the text, here at least 100000 / 64 + 8 = 1570 entries.
  // Assigning null must bring it back down to 8, not merely mark the entries unused.
  EXPECT_GE(doc.elements.capacity(), 100000 / 64 + 8);
  EXPECT_FALSE(doc.AssignText(nullptr));
  EXPECT_TRUE(doc.text.empty());
  EXPECT_EQ(doc.elements.capacity(), 8);
  EXPECT_TRUE(doc.result.empty());
  EXPECT_INDEX_OK(doc);
}

// A text that grows past several megabytes moves to a fresh buffer (asked
// for large pages where the platform has them): nothing of it is lost.
TEST(XmlDoc, TextGrowingPastTensOfMegabytesKeepsEveryElement) {
  XmlDoc doc(u"<r></r>");
  ASSERT_TRUE(doc.FindElement(u"r"));
  ASSERT_TRUE(doc.EnterElement());
  // Each element takes 3 + 40 + 4 units and a line break of 2, so 49 units or 98 bytes. 400,000 of
  // them come to about 37 MiB, just over the 36 MiB asserted below.
  constexpr int kElements = 400000;  // about 40 MiB of text
  XmlString value = u"0123456789012345678901234567890123456789";
  for (int i = 0; i < kElements; ++i) {
    // The first letter changes from one element to the next, so a block copied to the wrong place
    // would show in the samples below.
    value[0] = static_cast<XmlChar>(u'A' + i % 26);
    ASSERT_TRUE(doc.InsertElement(u"e", value, 0)) << i;
  }
  ASSERT_GT(doc.text.size() * sizeof(XmlChar), std::size_t{36} << 20);
  EXPECT_INDEX_OK(doc);
  for (const int i : {0, 1, kElements / 2, kElements - 1}) {
    // Entry 0 is no element and r is entry 1, so the element of round i is entry i + 2.
    const ElementEntry& e = doc.elements[i + 2];
    value[0] = static_cast<XmlChar>(u'A' + i % 26);
    EXPECT_EQ(Utf8(doc.text.substr(static_cast<std::size_t>(e.start), static_cast<std::size_t>(e.length))),
              Utf8(u"<e>" + value + u"</e>")) << i;
  }
  EXPECT_EQ(Utf8(doc.text.substr(doc.text.size() - 6)), "\r\n</r>");
}

// Assigning a text replaces the old one whole, also when it is the
// document's own text or needs a larger buffer than the old one had.
TEST(XmlDoc, AssignTextReplacesWholeWhateverTheBuffer) {
  XmlDoc doc(u"<a><b/></a>");
  const XmlString own = doc.text;
  // Source and target are the same string here, so the old text must not be cleared before it has
  // been read.
  EXPECT_TRUE(doc.AssignText(doc.text));
  EXPECT_TEXT(doc, own);
  EXPECT_EQ(doc.nextFree, 3);
  XmlString large = u"<r>";
  for (int i = 0; i < 5000; ++i) large += u"<e>x</e>";
  large += u"</r>";
  EXPECT_TRUE(doc.AssignText(large));
  EXPECT_TEXT(doc, large);
  // The 5,000 elements and r take entries 1 to 5001.
  EXPECT_EQ(doc.nextFree, 5002);
  EXPECT_INDEX_OK(doc);
  EXPECT_TRUE(doc.AssignText(XmlString(u"<z/>")));
  EXPECT_TEXT(doc, u"<z/>");
  EXPECT_EQ(doc.nextFree, 2);
}

// A text's growth keeps every unit; where the larger buffer is taken fresh
// (and, on Linux, advised for large pages) below the doubling limit it at
// least doubles, as the standard library's reserve does there, and past the
// limit it grows to the request only.
TEST(XmlDoc, TextGrowthKeepsTheTextAndItsSteps) {
  constexpr std::size_t kLarge = kLargeBufferBytes / sizeof(XmlChar);
  constexpr std::size_t kLimit = kDoublingLimitBytes / sizeof(XmlChar);
  struct Case {
    std::size_t size, request;
  };
  // The cases are a small text, a growth that stays below the large-buffer size, one that crosses
  // it, and one that crosses the doubling limit. For the first two only the content and the
  // requested capacity are checked, as neither growth rule applies to them.
  const Case cases[] = {{100, 150}, {kLarge / 2 + 10, kLarge / 2 + 20}, {kLarge - 100, kLarge + 100}, {kLimit - 100, kLimit + 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    XmlString text;
    text.reserve(c.size);
    text.assign(c.size, u'q');
    // Marks at every 97th unit, with changing letters, make a shifted or cut copy differ from the
    // original, which a text of equal letters would hide.
    for (std::size_t i = 0; i < c.size; i += 97) text[i] = static_cast<XmlChar>(u'a' + i % 23);
    const XmlString before = text;
    const std::size_t old = text.capacity();
    ReserveText(text, c.request);
    EXPECT_EQ(text, before);
    EXPECT_GE(text.capacity(), c.request);
    if (c.request >= kLimit) {
      EXPECT_LT(text.capacity(), 2 * old);
    } else if (c.request >= kLarge) {
      EXPECT_GE(text.capacity(), 2 * old);
    }
  }
}

}  // namespace
