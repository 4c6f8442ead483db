// Declared-encoding sniffing and name lookup on arbitrary text.
#include <cstdio>
#include <cstdlib>

#include "EncodingNames.h"
#include "EncodingSniffer.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::xml;
  const XmlString text = fuzz::TextFromBytes(data, size);
  const XmlString declared = SniffDeclaredEncoding(text);
  if (declared.size() > text.size()) std::abort();
  // The whole text is looked up as a name too, so the lookup gets arbitrary input even when
  // sniffing finds no declaration.
  for (const XmlString& name : {declared, text}) {
    const std::int32_t codePage = CodePageFromName(name);
    // An empty name must give exactly 0; any other may give -1 or above.
    if (codePage < -1 || (name.empty() && codePage != 0)) std::abort();
    // The result is dropped: the call only has to return for whatever the lookup gave, -1
    // included.
    NeedsZeroFlags(codePage);
    const int width = MaxCharBytes(codePage);
    if (width != 1 && width != 2 && width != 4) std::abort();
  }
  return 0;
}
