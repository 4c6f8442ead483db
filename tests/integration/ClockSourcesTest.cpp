// The module's times are 64 bits wide, so that a record made from
// 2038-01-19 03:14:08 UTC on keeps its Time (README, INTEGRATION.md). The
// tests choose every time through the clock seam, so no run of the module can
// see which C runtime call the seam's real entries make: the sources can. In a
// 32-bit build for msvcrt.dll, time_t and the plain calls (time, localtime,
// mktime, ...) are 32 bits wide, so only the explicit 64-bit forms will do.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "GuideSources.h"

namespace {

using namespace zr::guide;

TEST(ClockSourcesTest, TheModuleCallsOnlyTheSixtyFourBitTimeFunctions) {
  // A call of a plain or 32-bit time function (not a member, not a
  // declaration of one's own), or a 32-bit time type.
  static const std::regex kNarrowCall(
      R"((^|[^\w.>])(time|localtime|localtime_s|localtime_r|gmtime|gmtime_s|gmtime_r|mktime|_mkgmtime|ctime|_wctime|)"
      R"(difftime|_time32|_localtime32|_localtime32_s|_gmtime32|_gmtime32_s|_mktime32|_mkgmtime32|_ctime32|)"
      R"(_wctime32|_difftime32)\s*\()");
  static const std::regex kNarrowType(R"(\b(time_t|__time32_t)\b)");
  const std::vector<SourceFile> sources = ReadModuleSources(ZR_SOURCE_DIR);
  ASSERT_FALSE(sources.empty());
  for (const SourceFile& file : sources) {
    const std::string code = CodeOf(file.text);
    std::smatch found;
    EXPECT_FALSE(std::regex_search(code, found, kNarrowCall)) << file.path << ": " << found.str(0);
    EXPECT_FALSE(std::regex_search(code, found, kNarrowType)) << file.path << ": " << found.str(0);
  }

  // The clock seam's real entries: the calendar time and its conversion to
  // local time, each in its 64-bit form.
  for (const SourceFile& file : sources) {
    if (file.path != "audit/AuditPlatform.cpp") continue;
    const std::string code = CodeOf(file.text);
    EXPECT_TRUE(std::regex_search(code, std::regex(R"(\b_time64\s*\()"))) << "the calendar time is not _time64";
    EXPECT_TRUE(std::regex_search(code, std::regex(R"(\b_localtime64_s\s*\()")))
        << "the conversion to local time is not _localtime64_s";
    return;
  }
  ADD_FAILURE() << "no audit/AuditPlatform.cpp among the module's sources";
}

}  // namespace
