// Arbitrary sequences of document operations, decoded from the input, with
// the index checked after each one.
#include <cstdio>
#include <cstdlib>

#include "DocumentOperations.h"
#include "IndexInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::xml;
  test::ByteSource source(data, size);
  XmlDoc doc;
  for (int step = 0; !source.empty() && step < 200; ++step) {
    const std::string operation = test::RunOperation(doc, source, /*wellFormedOnly=*/false);
    if (operation.rfind(test::kRefusalBroken, 0) == 0) {
      std::fprintf(stderr, "%s\n", operation.c_str());
      std::abort();
    }
    const std::string broken = test::CheckIndex(doc);
    if (!broken.empty()) {
      std::fprintf(stderr, "index broken after %s: %s\n", operation.c_str(), broken.c_str());
      std::abort();
    }
  }
  return 0;
}
