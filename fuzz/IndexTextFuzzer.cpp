// Any text assigned to a document indexes without a fault and leaves an
// index that keeps every promise; the writer then still works on it.
#include <cstdio>
#include <cstdlib>

#include "FuzzText.h"
#include "IndexInvariants.h"
#include "XmlDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::xml;
  if (size == 0) return 0;
  XmlDoc doc;
  doc.docFlags = (data[0] & 1) ? IgnoreCase : 0;
  doc.AssignText(fuzz::TextFromBytes(data + 1, size - 1));
  std::string broken = test::CheckIndex(doc);
  if (broken.empty()) {
    // Writing into whatever the indexer made of it.
    doc.FindElement(u"");
    doc.InsertElement(u"n", u"v", AsChild);
    broken = test::CheckIndex(doc);
  }
  if (!broken.empty()) {
    std::fprintf(stderr, "index broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
