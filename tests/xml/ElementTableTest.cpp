// The table's growth rule and the promise that full segments never move.
#include <gtest/gtest.h>

#include "ElementTable.h"
#include "IndexInvariants.h"
#include "XmlDoc.h"

namespace {

using namespace zr::xml;

TEST(ElementTable, GrowthFollowsTheSegmentRule) {
  ElementTable t;
  EXPECT_EQ(t.capacity(), 0);
  t.grow(8);
  EXPECT_EQ(t.capacity(), 8);
  EXPECT_EQ(t.slots(), 4);  // 2 * 0 + 4
  t[7].start = 77;
  t.grow(4);  // never shrinks
  EXPECT_EQ(t.capacity(), 8);
  t.grow(65536);
  EXPECT_EQ(t[7].start, 77);  // contents copied when the last segment grows
  const ElementEntry* first = t.segment(0);
  t.grow(65537);
  EXPECT_EQ(t.capacity(), 65537);
  EXPECT_EQ(t.segment(0), first);  // a full segment stays where it is
  EXPECT_EQ(t[7].start, 77);
  // Growth by more than one segment is cut to one new segment.
  t.grow(10 * 65536);
  EXPECT_EQ(t.capacity(), 3 * 65536);
  EXPECT_EQ(t.segment(0), first);
  t.grow(5 * 65536 + 1);
  EXPECT_EQ(t.capacity(), 4 * 65536);
  t.grow(4 * 65536 + 10);
  EXPECT_EQ(t.slots(), 12);  // segment 4 needed a bigger pointer array: 2 * 4 + 4
  t[4 * 65536 + 9].start = 99;
  EXPECT_EQ(t[4 * 65536 + 9].start, 99);
  t.release();
  EXPECT_EQ(t.capacity(), 0);
  EXPECT_EQ(t.slots(), 0);
}

TEST(ElementTable, PartlyFilledLastSegmentIsCompletedBeforeANewOne) {
  ElementTable t;
  t.grow(100);
  t[99].next = 5;
  t.grow(70000);
  EXPECT_EQ(t.capacity(), 70000);
  EXPECT_EQ(t[99].next, 5);
  t[65535].prev = 3;
  t[65536].prev = 4;
  EXPECT_EQ(t[65535].prev, 3);
}

// Inserting past 65,536 elements: entry 65,536 is slot 0 of segment 1 and
// the first segment keeps its address throughout.
TEST(ElementTable, DocumentBeyondOneSegment) {
  XmlDoc doc(u"<r></r>");
  ASSERT_TRUE(doc.FindElement(u"r"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"e", u"0", 0));
  const ElementEntry* first = nullptr;
  for (int i = 1; i < 70000; ++i) {
    if (doc.elements.capacity() >= 65536 && first == nullptr) first = doc.elements.segment(0);
    ASSERT_TRUE(doc.InsertElement(u"e", u"1", 0));
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(doc.elements.segment(0), first);
  EXPECT_EQ(doc.nextFree, 70002);
  const ElementEntry& e = doc.elements[0x10000];
  EXPECT_EQ(doc.text.substr(static_cast<std::size_t>(e.start), 10), u"<e>1</e>\r\n");
  EXPECT_EQ(zr::xml::test::CheckIndex(doc), "");
}

}  // namespace
