// Temporary and final names of audit files.
#include <gtest/gtest.h>

#include "audit/AuditFileName.h"
#include "PlatformOverride.h"

namespace {

// Pins how audit file names are built: the swap from temporary to final ending, the layout of the
// fallback name, and the seeding of its random tail. The ending is stripped as a run of the
// lower-case letters t, m and p in any order, not as one suffix: "\a.pmtpmt" loses all six letters
// and gets "xml", while "\a.TMP" loses none.
TEST(AuditFileName, FinalNameReplacesTheTrailingRunOfTmp) {
  struct Case {
    const wchar_t* temporary;
    const wchar_t* final;
  };
  const Case cases[] = {
      {L"\\tmp8A3C.tmp", L"\\tmp8A3C.xml"},
      {L"\\SOAu2024030514070904512345.tmp", L"\\SOAu2024030514070904512345.xml"},
      {L"\\a.pmtpmt", L"\\a.xml"},
      {L"\\tmp", L"\\xml"},
      {L"\\a.TMP", L"\\a.TMPxml"},
  };
  for (const Case& c : cases) EXPECT_EQ(zr::FinalAuditName(c.temporary), c.final) << c.temporary;
}

TEST(AuditFileName, FallbackNameFormat) {
  SYSTEMTIME t = zr::test::MakeLocalTime(2024, 3, 5, 14, 7, 9, 45);
  // Date and time fill 14 digits, milliseconds three (45 gives "045"), and the number follows
  // without padding.
  EXPECT_EQ(zr::FallbackAuditName(t, 12345), L"\\SOAu2024030514070904512345.tmp");
  EXPECT_EQ(zr::FallbackAuditName(t, 0), L"\\SOAu202403051407090450.tmp");
  EXPECT_EQ(zr::FallbackAuditName(t, 32767), L"\\SOAu2024030514070904532767.tmp");
  // A five-digit year widens the name instead of being cut.
  t = zr::test::MakeLocalTime(30827, 12, 31, 23, 59, 59, 999);
  EXPECT_EQ(zr::FallbackAuditName(t, 7), L"\\SOAu308271231235959999" L"7.tmp");
}

TEST(AuditFileName, FallbackSourceSeedsOnceAndDrawsOnward) {
  zr::test::PlatformOverride platform;
  platform.clockIs(1709647629, zr::test::MakeLocalTime(2024, 3, 5));
  platform.drawsAre({11, 22, 33});
  zr::FallbackNameSource names;
  EXPECT_EQ(names.Next(), L"\\SOAu2024030500000000011.tmp");
  EXPECT_EQ(names.Next(), L"\\SOAu2024030500000000022.tmp");
  EXPECT_EQ(names.Next(), L"\\SOAu2024030500000000033.tmp");
  // Three names, yet one seed, taken from the clock's seconds.
  EXPECT_EQ(zr::test::PlatformOverride::seeds(), std::vector<unsigned>{1709647629u});
}

}  // namespace
