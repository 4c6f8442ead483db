// The element writer's append path held to its splicing path: the same
// operations on two documents, the one inserting through InsertElement and
// the other through the splice alone, must leave the same text (and
// capacity), entries, table and position after every step.
#include <cstdio>
#include <cstdlib>

#include "AppendComparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string differs = zr::xml::test::CompareAppendWithSplicing(data, size);
  if (!differs.empty()) {
    std::fprintf(stderr, "append and splice differ after:\n%s\n", differs.c_str());
    std::abort();
  }
  return 0;
}
