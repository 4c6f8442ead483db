// The element writer's append path against its splicing path: many seeded,
// reproducible sequences of operations that mostly build forward.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "AppendComparison.h"
#include "ElementInsertion.h"
#include "IndexInvariants.h"
#include "XmlTestTexts.h"

namespace {

using namespace zr::xml;

TEST(AppendPath, AgreesWithSplicingAfterEveryOperation) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(1500);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    ASSERT_EQ(test::CompareAppendWithSplicing(bytes.data(), bytes.size()), "") << "seed " << seed;
  }
}

// The audit writer's document, built both ways, down to the capacity of the
// text and of the table, across the growth of both.
TEST(AppendPath, AuditPatternGivesTheSplicedDocument) {
  XmlDoc appended, spliced;
  for (XmlDoc* d : {&appended, &spliced}) d->AssignText(test::kUtf8Declaration.c_str());
  const auto insert = [&](const XmlString& name, const XmlString& value) {
    ASSERT_TRUE(appended.InsertElement(name, value, 0));
    ASSERT_TRUE(InsertBySplicing(spliced, name, value, 0));
  };
  insert(u"Records", u"");
  appended.EnterElement();
  spliced.EnterElement();
  for (int r = 0; r < 3000; ++r) {
    insert(u"UDiskOperationAlertRecord", u"");
    appended.EnterElement();
    spliced.EnterElement();
    insert(u"Time", u"2026-12-26 00:00:0" + XmlString(1, static_cast<XmlChar>(u'0' + r % 10)));
    insert(u"User", u"\u5f20\u4f1f & <co>");
    insert(u"SerialNumber", u"4C530001230412116042");
    appended.LeaveElement();
    spliced.LeaveElement();
  }
  appended.LeaveElement();
  spliced.LeaveElement();
  EXPECT_EQ(appended.text, spliced.text);
  EXPECT_EQ(appended.text.capacity(), spliced.text.capacity());
  EXPECT_EQ(appended.elements.capacity(), spliced.elements.capacity());
  EXPECT_EQ(test::CheckIndex(appended), "");
  ASSERT_EQ(appended.nextFree, spliced.nextFree);
  for (std::int32_t i = 0; i < appended.nextFree; ++i) {
    const ElementEntry &a = appended.elements[i], &b = spliced.elements[i];
    ASSERT_EQ(std::make_tuple(a.start, a.length, a.tagLengths, a.flags, a.parent, a.firstChild, a.next, a.prev),
              std::make_tuple(b.start, b.length, b.tagLengths, b.flags, b.parent, b.firstChild, b.next, b.prev))
        << i;
  }
  EXPECT_NE(appended.text.find(u"<User>\u5f20\u4f1f &amp; &lt;co&gt;</User>\r\n"), XmlString::npos);
}

// The search that ends a value and tells whether it needs encoding, from
// every start and at every length around its blocks.
TEST(AppendPath, ValueStopSearchMatchesThePlainOne) {
  const XmlChar stops[] = {u'\0', u'<', u'>', u'&'};
  const XmlChar near[] = {u'=', u'?', u'%', u'\'', 0x3C00, 0x013E};  // close to the stops, in one bit or byte
  for (int length = 0; length <= 40; ++length) {
    for (int at = -1; at < length; ++at) {
      for (const XmlChar stop : stops) {
        XmlString value;
        for (int i = 0; i < length; ++i) value += near[i % std::size(near)];
        if (at >= 0) value[static_cast<std::size_t>(at)] = stop;
        const auto n = static_cast<std::int32_t>(value.size());
        ASSERT_EQ(FindValueStop(value.data(), n), FindValueStopPlain(value.data(), n)) << length << " " << at;
        ASSERT_EQ(FindValueStop(value.data(), n), at >= 0 ? at : n);
      }
    }
  }
}

}  // namespace
