#include "AppendComparison.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DocumentOperations.h"
#include "ElementInsertion.h"
#include "IndexInvariants.h"

namespace zr::xml::test {

namespace {

const XmlChar* const kStarts[] = {
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", u"", u"<r/>", u"<r></r>", u"<r>\r\n<a>1</a>\r\n</r>\r\n",
    u"<r><a/><b x='1'>t</b></r>  tail", u"<r><a><b></r>", u"<a/><b/>", u"<r>text <a></a> more</r>",
};
const XmlChar* const kNames[] = {u"Records", u"Field", u"a", u"\u4e2d\u6587", u"x:y", u"UDiskOperationAlertRecord"};

// A value from the stream: mostly plain text, sometimes with the characters
// element content encodes, quotes, NULs, line breaks, surrogates and units
// of every width, and of lengths around the 8- and 16-unit blocks.
XmlString Value(ByteSource& source) {
  static const XmlChar kUnits[] = {u'a', u'7', u' ', u'<', u'>', u'&', u'\'', u'"', u'\0', u'\r', u'\n',
                                   u';', u'#', u']', 0x4E2D, 0x00E9, 0xD83D, 0xDE00, 0xFFFF, u'x'};
  XmlString value;
  const std::uint32_t length = source.below(40);
  const bool plain = (source.byte() & 3) != 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    value += plain ? static_cast<XmlChar>(u'a' + i % 26) : kUnits[source.below(std::size(kUnits))];
  }
  return value;
}

std::int32_t Options(ByteSource& source) {
  // Mostly none, as the audit writer inserts; every bit now and then.
  const std::uint8_t pick = source.byte();
  if (pick < 160) return 0;
  const std::int32_t all[] = {AsCData, NoLineBreaks, SpaceBeforeSlash, KeepEntityRefs, NoEndTag, AttributeText, InsertBefore, AsChild};
  std::int32_t options = 0;
  const std::uint8_t bits = source.byte();
  for (int i = 0; i < 8; ++i) {
    if (bits & (1 << i)) options |= all[i];
  }
  return options;
}

// Compared with memcmp: the loops of a fuzz build are instrumented at every
// comparison, the C library is not.
std::string Differences(const XmlDoc& a, const XmlDoc& b) {
  if (a.text.size() != b.text.size() || std::memcmp(a.text.data(), b.text.data(), a.text.size() * sizeof(XmlChar)) != 0) {
    return "text: " + Utf8(a.text) + " | " + Utf8(b.text);
  }
  if (a.text.capacity() != b.text.capacity()) return "text capacity";
  if (a.nextFree != b.nextFree) return "nextFree";
  if (a.parentPos != b.parentPos || a.currentPos != b.currentPos || a.childPos != b.childPos || a.nodeType != b.nodeType) {
    return "position";
  }
  if (a.elements.capacity() != b.elements.capacity()) return "table capacity";
  for (std::int32_t first = 0; first < a.nextFree; first += ElementTable::kSegmentEntries) {
    const std::int32_t count = std::min(a.nextFree - first, ElementTable::kSegmentEntries);
    const std::int32_t segment = first / ElementTable::kSegmentEntries;
    if (std::memcmp(a.elements.segment(segment), b.elements.segment(segment), sizeof(ElementEntry) * static_cast<std::size_t>(count)) != 0) {
      return "entries of segment " + std::to_string(segment);
    }
  }
  return {};
}

}  // namespace

namespace {

// One run over the stream; with `describe` each operation is put into the
// trail (a second run, once a difference is found: the runs are the same).
std::string Run(const std::uint8_t* data, std::size_t size, bool describe) {
  ByteSource source(data, size);
  XmlDoc appended, spliced;
  std::string trail;
  const auto both = [&](auto&& operation) {
    const bool x = operation(appended);
    const bool y = operation(spliced);
    return x == y;
  };
  for (int step = 0; !source.empty() && step < 400; ++step) {
    bool same = true;
    std::string what;
    const std::uint8_t pick = source.byte();
    if (pick < 8) {
      const XmlChar* start = kStarts[source.below(std::size(kStarts))];
      if (describe) what = "AssignText " + Utf8(start);
      same = both([&](XmlDoc& d) { return d.AssignText(start); });
    } else if (pick < 150) {
      // Building forward, as the audit writer does, most of the time.
      const XmlString name = kNames[source.below(std::size(kNames))];
      const XmlString value = Value(source);
      const std::int32_t options = Options(source);
      const bool shortForm = (source.byte() & 7) == 0;
      const bool pointerForm = (source.byte() & 3) == 0;
      appended.shortEmptyElements = spliced.shortEmptyElements = shortForm;
      if (describe) {
        what = "InsertElement " + Utf8(name) + " \"" + Utf8(value) + "\" options " + std::to_string(options) +
               (shortForm ? " short" : "") + (pointerForm ? " pointer" : "");
      }
      const bool x = pointerForm ? appended.InsertElement(name, value.c_str(), options) : appended.InsertElement(name, value, options);
      const bool y = InsertBySplicing(spliced, name, pointerForm ? XmlString(value.c_str()) : value, options);
      same = x == y;
    } else if (pick < 195) {
      what = "EnterElement";
      same = both([](XmlDoc& d) { return d.EnterElement(); });
    } else if (pick < 235) {
      what = "LeaveElement";
      same = both([](XmlDoc& d) { return d.LeaveElement(); });
    } else if (pick < 242) {
      const std::int32_t element = static_cast<std::int32_t>(source.below(static_cast<std::uint32_t>(appended.nextFree + 1)));
      const XmlString value = Value(source);
      if (describe) what = "SetAttribute " + std::to_string(element);
      same = both([&](XmlDoc& d) { return d.SetAttribute(element, u"n", value, 0); });
    } else if (pick < 250) {
      const XmlString name = (source.byte() & 1) ? XmlString() : XmlString(kNames[source.below(std::size(kNames))]);
      if (describe) what = "FindElement " + Utf8(name);
      same = both([&](XmlDoc& d) { return d.FindElement(name); });
    } else {
      what = "ResetPosition";
      appended.ResetPosition();
      spliced.ResetPosition();
    }
    if (describe) trail += what + "\n";
    if (!same) return trail + "the results differ";
    const std::string differs = Differences(appended, spliced);
    if (!differs.empty()) return trail + differs;
    // The index itself (the splice's is held to it by the other tests) now
    // and then and at the end: it is the slowest check.
    if (step % 16 == 15 || source.empty()) {
      const std::string broken = CheckIndex(appended);
      if (!broken.empty()) return trail + "index: " + broken;
    }
  }
  return {};
}

}  // namespace

std::string CompareAppendWithSplicing(const std::uint8_t* data, std::size_t size) {
  const std::string differs = Run(data, size, /*describe=*/false);
  if (differs.empty()) return {};
  const std::string described = Run(data, size, /*describe=*/true);
  return described.empty() ? differs : described;
}

}  // namespace zr::xml::test
