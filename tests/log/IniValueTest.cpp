/*
 * Pins how ini text is read as a number: leading blanks and one sign are accepted, and digits
 * count up to the first other character.
 */
#include "log/IniValue.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct Case {
  const wchar_t* text;
  int value;
};

TEST(IniValue, DecimalConversion) {
  // Out-of-range values clamp instead of wrapping: 2147483648 gives INT_MAX.
  const Case cases[] = {
      {L"", 0},          {L"abc", 0},        {L"4", 4},           {L"  42", 42},
      {L"\t-7x", -7},    {L"+5", 5},         {L"-", 0},           {L"0012", 12},
      {L"12 34", 12},    {L"- 3", 0},        {L"--3", 0},         {L"2147483647", INT_MAX},
      {L"2147483648", INT_MAX},              {L"-2147483648", INT_MIN},
      {L"-99999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zr::ParseIniInteger(c.text), c.value) << "text: \"" << testing::PrintToString(std::wstring(c.text)) << "\"";
  }
  // Null stays out of the table because the failure message there builds a std::wstring from the
  // text.
  EXPECT_EQ(zr::ParseIniInteger(nullptr), 0);
}

TEST(IniValue, FlagsAreNonZeroIntegersWrittenAsZeroOrOne) {
  EXPECT_TRUE(zr::ParseIniFlag(L"7"));
  EXPECT_TRUE(zr::ParseIniFlag(L"-1"));
  EXPECT_FALSE(zr::ParseIniFlag(L"0"));
  // No leading digits, so it reads as 0.
  EXPECT_FALSE(zr::ParseIniFlag(L"yes"));
  EXPECT_STREQ(zr::IniFlagText(true), L"1");
  EXPECT_STREQ(zr::IniFlagText(false), L"0");
}

}  // namespace
