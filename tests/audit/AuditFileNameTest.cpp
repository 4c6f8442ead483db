// Temporary and final names of audit files.
#include <gtest/gtest.h>

#include "AuditFileName.h"
#include "PlatformOverride.h"

namespace {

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
  SYSTEMTIME t = {};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 14;
  t.wMinute = 7;
  t.wSecond = 9;
  t.wMilliseconds = 45;
  EXPECT_EQ(zr::FallbackAuditName(t, 12345), L"\\SOAu2024030514070904512345.tmp");
  EXPECT_EQ(zr::FallbackAuditName(t, 0), L"\\SOAu202403051407090450.tmp");
  EXPECT_EQ(zr::FallbackAuditName(t, 32767), L"\\SOAu2024030514070904532767.tmp");
  t = SYSTEMTIME{};
  t.wYear = 30827;
  t.wMonth = 12;
  t.wDay = 31;
  t.wHour = 23;
  t.wMinute = 59;
  t.wSecond = 59;
  t.wMilliseconds = 999;
  EXPECT_EQ(zr::FallbackAuditName(t, 7), L"\\SOAu308271231235959999" L"7.tmp");
}

TEST(AuditFileName, FallbackSourceSeedsOnceAndDrawsOnward) {
  zr::test::PlatformOverride platform;
  SYSTEMTIME t = {};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  platform.clockIs(1709647629, t);
  platform.drawsAre({11, 22, 33});
  zr::FallbackNameSource names;
  EXPECT_EQ(names.Next(), L"\\SOAu2024030500000000011.tmp");
  EXPECT_EQ(names.Next(), L"\\SOAu2024030500000000022.tmp");
  EXPECT_EQ(names.Next(), L"\\SOAu2024030500000000033.tmp");
  EXPECT_EQ(zr::test::PlatformOverride::seeds(), std::vector<unsigned>{1709647629u});
}

}  // namespace
