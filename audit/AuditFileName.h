// The names an audit file goes by: a temporary name ending in ".tmp" while it
// is written, and the same name ending in "xml" once it is complete, which is
// the form the agent's collector picks up.
#pragma once

#include <windows.h>

#include <string>

namespace zr {

// The final form of a temporary name: its trailing run of 't', 'm' and 'p'
// replaced by "xml" ("\tmp8A3C.tmp" gives "\tmp8A3C.xml").
std::wstring FinalAuditName(const std::wstring& temporaryName);

// The fallback temporary name, for when the system gives none:
// "\SOAu" + local time to the millisecond + a number 0 to 32767 + ".tmp".
std::wstring FallbackAuditName(const SYSTEMTIME& localTime, int number);

// Draws the numbers of fallback names. The generator is seeded with the
// calendar time on the first draw only; later draws go on from there, so two
// writers that collide in the same millisecond part ways on their next try.
class FallbackNameSource {
 public:
  std::wstring Next();

 private:
  bool seeded_ = false;
  SYSTEMTIME time_ = {};
};

}  // namespace zr
