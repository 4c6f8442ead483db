// The text file in both directions: arbitrary bytes read back as a document
// (any block size, so that block ends fall anywhere), and arbitrary text
// saved under arbitrary flags and declarations.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzText.h"
#include "IndexInvariants.h"
#include "TextFile.h"
#include "XmlDoc.h"

namespace {

std::string TempName(const char* what) {
  return "/tmp/zr-textfile-fuzz-" + std::to_string(getpid()) + "-" + what;
}

zr::xml::XmlString Wide(const std::string& name) { return zr::xml::XmlString(name.begin(), name.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr::xml;
  if (size < 2) return 0;
  const std::int32_t block = 1 + data[0] % 64;
  const std::int32_t flags = data[1] & (Utf8Bom | Utf16LeFile | Utf16BeFile | IgnoreCase);

  // Reading: the input's bytes are the file.
  const std::string readName = TempName("read");
  if (std::FILE* f = std::fopen(readName.c_str(), "wb")) {
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);
    XmlDoc doc;
    if (!LoadTextFile(Wide(readName), doc, block)) std::abort();  // the file exists and is readable
    const std::string broken = test::CheckIndex(doc);
    if (!broken.empty()) {
      std::fprintf(stderr, "index broken after reading: %s\n", broken.c_str());
      std::abort();
    }
    std::remove(readName.c_str());
  }

  // Saving: the input as text, then read back.
  const XmlString text = fuzz::TextFromBytes(data + 2, size - 2);
  const std::string saveName = TempName("save");
  XmlString result;
  std::int32_t docFlags = flags;
  SaveTextFile(Wide(saveName), text, &result, &docFlags);
  if (docFlags & (ReadMode | WriteMode | AppendMode)) std::abort();
  XmlDoc back;
  LoadTextFile(Wide(saveName), back, block);
  std::remove(saveName.c_str());
  return 0;
}
