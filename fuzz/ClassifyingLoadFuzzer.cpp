// Holds the fused UTF-8 decoder and the loads built on it to their plain
// twins: on any bytes (from one of the first three, so that the 16- and
// 64-byte steps fall anywhere, or as markup built from pieces) the classifying decoder gives the plain decoder's units,
// masks and refusals at every capacity and, where the bytes are UTF-8, the
// library decoder's units; LoadUtf8Text and LoadTextFile give the same
// text, index, records and verdict as their plain forms (the transcoder,
// then the plain indexer).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ClassifyingUtf8.h"
#include "Loading.h"
#include "SameIndex.h"
#include "Utf8Codec.h"

namespace {

using namespace zr::xml;

bool SameMasks(const MaskBlock& a, const MaskBlock& b) { return a.lt == b.lt && a.gtq == b.gtq && a.ne == b.ne && a.eqa == b.eqa; }

void CompareDecoders(const char* bytes, std::int32_t length) {
  std::vector<MaskBlock> plainMasks(static_cast<std::size_t>(length) / kMaskBlockUnits + 1);
  std::vector<XmlChar> plainUnits(static_cast<std::size_t>(length) + 1);
  MaskAccumulator plainAcc(plainMasks.data());
  const std::int32_t needed = DecodeUtf8ClassifyingPlain(bytes, length, plainUnits.data(), length, plainAcc);
  if (needed >= 0) {
    plainAcc.finish();
    // Well-formed: the library's decoder agrees unit for unit.
    std::vector<XmlChar> library(static_cast<std::size_t>(length) + 1);
    if (DecodeUtf8ToUtf16(bytes, length, library.data(), length) != needed) fuzz::Differ("decoder", "count against the library's", needed);
    for (std::int32_t i = 0; i < needed; ++i) {
      if (library[static_cast<std::size_t>(i)] != plainUnits[static_cast<std::size_t>(i)]) fuzz::Differ("decoder", "unit against the library's", i);
    }
  }
  const std::int32_t full = needed >= 0 ? needed : length;
  for (const std::int32_t capacity : {length, full - 1, full / 2}) {
    if (capacity < 0) continue;
    std::vector<MaskBlock> am(plainMasks.size()), bm(plainMasks.size());
    std::vector<XmlChar> a(static_cast<std::size_t>(capacity) + 1, XmlChar(0x55)), b(a);
    MaskAccumulator aa(am.data()), ba(bm.data());
    const std::int32_t na = DecodeUtf8Classifying(bytes, length, a.data(), capacity, aa);
    const std::int32_t nb = DecodeUtf8ClassifyingPlain(bytes, length, b.data(), capacity, ba);
    if (na != nb) fuzz::Differ("decoder", "count", capacity);
    if (a[static_cast<std::size_t>(capacity)] != XmlChar(0x55)) fuzz::Differ("decoder", "the unit past the capacity", capacity);
    if (na < 0) continue;
    aa.finish();
    ba.finish();
    for (std::int32_t i = 0; i < na; ++i) {
      if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) fuzz::Differ("decoder", "unit", i);
    }
    for (std::size_t k = 0; k * kMaskBlockUnits < static_cast<std::size_t>(na); ++k) {
      if (!SameMasks(am[k], bm[k])) fuzz::Differ("decoder", "masks", static_cast<long>(k));
    }
  }
}

// `viaFile`: LoadTextFile too (a file written and read back costs more
// than everything else here, so one input in sixteen takes it), in blocks of
// `block` bytes.
void CompareLoads(const std::string& bytes, std::int32_t flags, bool viaFile, std::int32_t block) {
  XmlDoc fast, plain;
  fast.docFlags = plain.docFlags = flags;
  const bool a = LoadUtf8TextAs(bytes.data(), bytes.size(), fast, true);
  const bool b = LoadUtf8TextAs(bytes.data(), bytes.size(), plain, false);
  fuzz::RequireSameIndex("LoadUtf8Text", fast, a, plain, b);
  if (!viaFile) return;

  static const std::string file = "/tmp/zr-classifying-load-" + std::to_string(::getpid()) + ".xml";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  std::fclose(out);
  if (!written) return;
  const XmlString name(file.begin(), file.end());
  XmlDoc fastFile, plainFile;
  fastFile.docFlags = plainFile.docFlags = flags;
  const bool c = LoadTextFileAs(name, fastFile, block, true);
  const bool d = LoadTextFileAs(name, plainFile, block, false);
  fuzz::RequireSameIndex("LoadTextFile", fastFile, c, plainFile, d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  size = size < 1025 ? size : 1025;
  const auto* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1;
  const std::size_t skip = (data[0] >> 5) % 3 <= n ? (data[0] >> 5) % 3 : 0;
  CompareDecoders(bytes + skip, static_cast<std::int32_t>(n - skip));
  const std::int32_t flags = (data[0] & 1) ? IgnoreCase : 0;
  // Blocks of the default size, or small ones so that several blocks
  // carry the masks on.
  const bool viaFile = (data[0] & 0x1E) == 0;
  const std::int32_t block = (data[0] & 0x40) ? 61 : kDefaultReadBlockBytes;
  if (data[0] & 0x80) {
    CompareLoads(std::string(bytes, n), flags, viaFile, block);
    return 0;
  }
  // The bytes as pieces of markup in UTF-8, runs of ASCII long enough for
  // the 64-byte step broken by characters of every length.
  static const char* const kPieces[] = {"<", ">", "</", "/>", "a", " ", "\r\n", "=\"", "\"", "'", "<!--", "-->", "<?x", "?>",
                                        "\xE6\xB7\xB1", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC0\xAF", "\x80",
                                        "<a b=\"1\">", "</a>", "<r>", "</r>", "0123456789abcdef0123456789abcdef"};
  std::string markup;
  for (std::size_t i = 0; i < n && i < 256; ++i) markup += kPieces[data[1 + i] % (sizeof kPieces / sizeof kPieces[0])];
  CompareDecoders(markup.data(), static_cast<std::int32_t>(markup.size()));
  CompareLoads(markup, flags, viaFile, block);
  return 0;
}
