// Holds the structural index to the plain indexer driven by ScanNode: on
// any text, with and without IgnoreCase, stage one's SSE2 and AVX2 forms
// give the plain form's masks, and stage two (batches of masks made from
// the text, and masks of the whole text given at once) gives the same
// entries, records, capacity and verdict as the plain indexer. The first
// byte picks the options; the rest is read as UTF-16 text or as markup
// built from pieces, so that tags, quoted values, comments, declarations
// and errors come up often.
#include <vector>

#include "CpuFeatures.h"
#include "FuzzText.h"
#include "SameIndex.h"
#include "StructuralIndexer.h"
#include "StructuralMasks.h"
#include "XmlIndexer.h"

namespace {

using namespace zr::xml;

std::vector<MaskBlock> PlainMasks(const XmlString& text) {
  const std::size_t whole = text.size() / kMaskBlockUnits, rest = text.size() % kMaskBlockUnits;
  std::vector<MaskBlock> masks(whole + (rest != 0 ? 1 : 0));
  ClassifyUnitsPlain(text.data(), whole, masks.data());
  if (rest != 0) ClassifyPartialBlock(text.data() + whole * kMaskBlockUnits, static_cast<std::int32_t>(rest), masks[whole], ClassifyUnitsPlain);
  return masks;
}

bool SameMasks(const MaskBlock& a, const MaskBlock& b) { return a.lt == b.lt && a.gtq == b.gtq && a.ne == b.ne && a.eqa == b.eqa; }

void CompareClassifiers(const XmlString& text) {
  const std::vector<MaskBlock> plain = PlainMasks(text);
  std::vector<ClassifyFn> forms;
#ifdef ZR_XML_MASKS_SSE2
  forms.push_back(ClassifyUnitsSse2);
  if (CpuHasAvx2()) forms.push_back(ClassifyUnitsAvx2);
#endif
  forms.push_back(BestClassifier());
  const std::size_t whole = text.size() / kMaskBlockUnits, rest = text.size() % kMaskBlockUnits;
  for (const ClassifyFn form : forms) {
    std::vector<MaskBlock> masks(plain.size());
    form(text.data(), whole, masks.data());
    if (rest != 0) ClassifyPartialBlock(text.data() + whole * kMaskBlockUnits, static_cast<std::int32_t>(rest), masks[whole], form);
    for (std::size_t b = 0; b < plain.size(); ++b) {
      if (!SameMasks(masks[b], plain[b])) fuzz::Differ("classifier", "block", static_cast<long>(b));
    }
  }
}

// `form`: which fast form runs against the plain indexer this time (each
// run pays for one): 0 masks made a batch at a time from the text, 1 the
// masks of the whole text given, 2 the first again into a used table.
void CompareIndexes(const XmlString& text, std::int32_t flags, std::size_t batchBlocks, unsigned form) {
  CompareClassifiers(text);
  XmlDoc plain, fast;
  plain.docFlags = fast.docFlags = flags;
  bool verdict = AssignTextPlain(plain, XmlString(text));
  bool fastVerdict;
  if (form == 1) {
    const std::vector<MaskBlock> masks = PlainMasks(text);
    fastVerdict = AssignClassifiedText(fast, XmlString(text), masks.data());
  } else {
    if (form == 2) {
      fast.AssignText(u"<a><b/><c>x</c></a>");
      verdict = AssignTextPlain(plain, XmlString(text));
    }
    fast.text = text;
    fast.result.clear();
    fastVerdict = IndexDocumentInBatches(fast, batchBlocks);
  }
  fuzz::RequireSameIndex(form == 1 ? "index from given masks" : "index from the text", fast, fastVerdict, plain, verdict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Short inputs keep each run cheap enough for ten million of them; with
  // batches of one to three blocks they still cross the batches' seams.
  size = size < 769 ? size : 769;
  const std::int32_t flags = (data[0] & 1) ? IgnoreCase : 0;
  const std::size_t batchBlocks = (data[0] & 6) == 6 ? kBatchBlocks : 1 + ((data[0] >> 1) & 3);
  const unsigned form = (data[0] >> 3) % 3;
  if (data[0] & 0x40) {
    CompareIndexes(fuzz::TextFromBytes(data + 1, size - 1), flags, batchBlocks, form);
    return 0;
  }
  // The bytes as pieces of markup: long values, names that end anywhere,
  // tags across the 64-unit blocks.
  static const char16_t* const kPieces[] = {u"<", u">", u"</", u"/>", u"a", u"bc", u"B", u" ", u"\n", u"=", u"=\"", u"\"",
                                            u"='", u"'", u"<!--", u"-->", u"<?", u"?>", u"<![CDATA[", u"]]>", u"<!D",
                                            u"\x9", u"\x1", u"\x6DF1", u"xxxxxxxxxxxxxxxx", u"<a>", u"</a>", u"<b x=\"1\">", u"</b>"};
  XmlString markup;
  for (std::size_t i = 1; i < size && i < 193; ++i) markup += kPieces[data[i] % (sizeof kPieces / sizeof kPieces[0])];
  CompareIndexes(markup, flags, batchBlocks, form);
  return 0;
}
