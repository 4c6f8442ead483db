/*
 * Turns bytes into calls on an XmlDoc, one operation for each call of RunOperation. The first byte
 * selects the operation and later ones its arguments, drawn mostly from small fixed tables of
 * awkward names, values and texts. The document keeps its text, index and position between calls,
 * so each operation meets the state the earlier ones left. Only SetAttribute with an invalid index
 * is judged here; all other checking is left to the caller, who gets a description for its
 * messages.
 */
#include "DocumentOperations.h"

#include "IndexInvariants.h"

namespace zr::xml::test {

namespace {

const XmlChar* const kNames[] = {u"a", u"b", u"item", u"ns:x", u"\u4e2d", u"_"};
// Covers markup characters, an entity that is already escaped, the end mark of a CDATA section,
// both kinds of quote, a surrogate pair and a line break.
const XmlChar* const kValues[] = {u"", u"1", u"x<y", u"a&amp;b & c", u"]]>", u"'\"", u"\u4e2d\U0001F600", u"\r\n"};
// Well-formed documents stand beside broken ones: an unclosed element, two roots, a stray end tag
// and a tag with an invalid name.
const XmlChar* const kTexts[] = {
    u"", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", u"<r/>", u"<r></r>", u"<r>\r\n<a>1</a>\r\n</r>\r\n",
    u"<r><a/><b x='1'>t</b></r>", u"<r><a><b></r>", u"<a/><b/>", u"</x><r>", u"<r><1><!-- c --></r>",
};

// Bit i of one byte switches on all[i]: 0x41 has bits 0 and 6 set and gives AsCData | AsChild. Bit
// 7 has no effect.
std::int32_t Options(ByteSource& source, bool wellFormedOnly) {
  const std::int32_t all[] = {AsCData, NoLineBreaks, SpaceBeforeSlash, KeepEntityRefs, NoEndTag, InsertBefore, AsChild};
  const std::uint8_t bits = source.byte();
  std::int32_t options = 0;
  for (int i = 0; i < 7; ++i) {
    if (bits & (1 << i)) options |= all[i];
  }
  // Cleared after the bits are read, so the stream advances by one byte in either mode.
  if (wellFormedOnly) options &= ~NoEndTag;
  return options;
}

// Indices no entry holds: 0, negative, the next free one and beyond, at
// and past the table's capacity and its segments.
std::int32_t InvalidIndex(const XmlDoc& doc, ByteSource& source) {
  const std::int32_t capacity = doc.elements.capacity();
  const std::int32_t candidates[] = {0, -1, doc.nextFree, doc.nextFree + 1, capacity, capacity + 1,
                                     capacity + ElementTable::kSegmentEntries, INT32_MAX, INT32_MIN};
  return candidates[source.below(std::size(candidates))];
}

}  // namespace

// Insertion owns three of the nine cases, so documents tend to grow. An exhausted source yields
// zeros and therefore selects case 0 with text 0; callers should stop when the source is empty.
std::string RunOperation(XmlDoc& doc, ByteSource& source, bool wellFormedOnly) {
  switch (source.byte() % 9) {
    case 0: {
      const auto i = source.below(std::size(kTexts));
      doc.AssignText(kTexts[i]);
      return "AssignText #" + std::to_string(i);
    }
    case 1:
    case 2:
    case 3: {
      const XmlChar* name = kNames[source.below(std::size(kNames))];
      // An even byte passes a null value, which is a different input from the empty string in
      // kValues.
      const XmlChar* value = source.byte() & 1 ? kValues[source.below(std::size(kValues))] : nullptr;
      const std::int32_t options = Options(source, wellFormedOnly);
      // Set anew before each insertion, to true for one byte value in four, so one document can
      // mix both ways of writing empty elements.
      doc.shortEmptyElements = (source.byte() & 3) == 0;
      const bool ok = doc.InsertElement(name, value, options);
      return "InsertElement " + Utf8(name) + " options " + std::to_string(options) + (ok ? "" : " (refused)");
    }
    case 4: {
      // One call in four aims at an index that is no live entry.
      const bool live = (source.byte() & 3) != 0 && doc.nextFree > 1;
      // With nextFree 5, below(4) gives 0 to 3 and the sum 1 to 4, which are exactly the entries
      // in use apart from entry 0.
      const std::int32_t element = live ? static_cast<std::int32_t>(1 + source.below(static_cast<std::uint32_t>(doc.nextFree - 1)))
                                        : InvalidIndex(doc, source);
      const XmlChar* name = kNames[source.below(std::size(kNames))];
      const XmlChar* value = kValues[source.below(std::size(kValues))];
      // Kept to prove that a refused call left the text alone.
      const XmlString before = doc.text;
      const bool ok = doc.SetAttribute(element, name, value, source.byte() & 1 ? KeepEntityRefs : 0);
      const std::string what = "SetAttribute on " + std::to_string(element) + " " + Utf8(name) + (ok ? "" : " (refused)");
      // A refusal on a live entry is no error here; only an invalid index has to be refused
      // without a change.
      if (!live && (ok || doc.text != before)) return kRefusalBroken + what;
      return what;
    }
    case 5: return doc.EnterElement() ? "EnterElement" : "EnterElement (refused)";
    case 6: return doc.LeaveElement() ? "LeaveElement" : "LeaveElement (refused)";
    case 7: {
      const XmlChar* name = source.byte() & 1 ? u"" : kNames[source.below(std::size(kNames))];
      return doc.FindElement(name) ? "FindElement" : "FindElement (none)";
    }
    default:
      doc.ResetPosition();
      return "ResetPosition";
  }
}

}  // namespace zr::xml::test
