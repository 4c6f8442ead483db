// Encoding names to code pages: the whole table, the special rules, and the
// code-page classes the text file routines use.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "EncodingNames.h"
#include "IndexInvariants.h"
#include "TextPlatform.h"

namespace {

using namespace zr::xml;
using test::Utf8;

// One code page with the names that must lead to it.
struct CodePageNames {
  std::int32_t codePage;
  std::vector<XmlString> names;
};

const CodePageNames kTable[] = {
#include "EncodingNameCases.inc"
};

// Raises ASCII letters only and leaves other characters as they are, which matches the case rule
// under test. The name is taken by value, so the caller's copy stays unchanged.
XmlString Upper(XmlString name) {
  for (XmlChar& c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<XmlChar>(c - 32);
  }
  return name;
}

// Looks up each name as the table spells it and again in upper case, and collects the distinct
// names for the counts at the end.
TEST(CodePageFromName, EveryNameOfTheTableInAnyAsciiCase) {
  std::set<XmlString> names;
  for (const CodePageNames& row : kTable) {
    for (const XmlString& name : row.names) {
      names.insert(name);
      // Names starting "utf-32" in upper case take the UTF-32 rule instead.
      const bool utf32Rule = Upper(name).compare(0, 6, u"UTF-32") == 0;
      EXPECT_EQ(CodePageFromName(name), row.codePage) << Utf8(name);
      if (!utf32Rule) {
        EXPECT_EQ(CodePageFromName(Upper(name)), row.codePage) << Utf8(Upper(name));
      }
    }
  }
  // Pins the included table itself. If a row or a name were lost, the loops above would just check
  // less and still pass.
  EXPECT_EQ(std::size(kTable), 111u);
  EXPECT_EQ(names.size(), 365u);
}

TEST(CodePageFromName, SpecialRules) {
  struct Case {
    const char16_t* name;
    std::int32_t codePage;
  };
  // The cases mark the edges of the rules: the UTF-32 prefix counts only in upper case, one
  // trailing space is accepted but not two, a leading space is not, an unknown name gives -1 and
  // an empty one 0.
  const Case cases[] = {
      {u"UTF-8", 65001}, {u"utf-8", 65001}, {u"Utf8", 65001}, {u"UNICODE-1-1-UTF-8", 65001},
      {u"UTF-16", 1200}, {u"UTF-16BE", 1201}, {u"ISO-8859-1", 28591}, {u"Shift_JIS", 932},
      {u"windows-1252", 1252}, {u"GBK", 936}, {u"gb18030", 54936},
      {u"UTF-32", 65005}, {u"UTF-32BE", 65005}, {u"UTF-32xyz", 65005}, {u"utf-32", 12000}, {u"Utf-32", 12000},
      {u"ANSI", -1}, {u"", 0}, {u"cp1256 ", 1256}, {u"cp1256  ", -1}, {u" cp1256", -1},
      {u"\u00c9UC-KR", -1},     // a letter beyond ASCII in upper case is not lowered
      {u"utf", -1}, {u"utf-88", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageFromName(c.name), c.codePage) << Utf8(c.name);
  // The explicit length 6 keeps the NUL in the name; without it the string would end at "utf-8"
  // and be found.
  EXPECT_EQ(CodePageFromName(XmlString(u"utf-8\0", 6)), -1);
  // 100 characters or more: refused without a lookup, even for a name whose
  // prefix is in the table.
  EXPECT_EQ(CodePageFromName(u"utf-8" + XmlString(94, u' ')), -1);
  EXPECT_EQ(CodePageFromName(XmlString(100, u'a')), -1);
  // 6 + 200 = 206 characters still give 65005, so the UTF-32 rule has to come before the length
  // limit.
  EXPECT_EQ(CodePageFromName(u"UTF-32" + XmlString(200, u'x')), 65005);
}

TEST(CodePageRules, ZeroFlagsAndCharacterWidths) {
  const std::set<std::int32_t> zeroFlags = {50220, 50221, 50222, 50225, 50227, 50229, 52936, 54936, 57002, 57003,
                                            57004, 57005, 57006, 57007, 57008, 57009, 57010, 57011, 65000, 65001};
  // Runs over all numbers and not just the set, so a page that wrongly answers true is found too.
  for (std::int32_t cp = 0; cp <= 70000; ++cp) EXPECT_EQ(NeedsZeroFlags(cp), zeroFlags.count(cp) == 1) << cp;

  const std::set<std::int32_t> doubleByte = {874, 932, 936, 949, 950, 1361, 10001, 10002, 10003, 10008, 10021, 20000,
                                             20001, 20002, 20003, 20004, 20833, 20932, 20936, 20949, 50220, 50221, 50222,
                                             50225, 50227, 50930, 50931, 50933, 50935, 50937, 50939, 51932, 51936, 51949,
                                             52936};
  // Starts at 1 because 0 means the system's ANSI code page, whose width depends on the machine;
  // the last line compares it with that page instead.
  for (std::int32_t cp = 1; cp <= 70000; ++cp) {
    // Every number outside the set and other than 54936 is expected to give 1, and that includes
    // 65001 and numbers that are no code page.
    const int expected = cp == 54936 ? 4 : doubleByte.count(cp) ? 2 : 1;
    EXPECT_EQ(MaxCharBytes(cp), expected) << cp;
  }
  EXPECT_EQ(MaxCharBytes(0), MaxCharBytes(AnsiCodePage()));
}

}  // namespace
