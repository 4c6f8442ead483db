/*
 * Checks, compares and prints the index that an XmlDoc keeps over its text, with strings as
 * results so that a failing test shows the reason. CheckIndex holds one document against the rules
 * for its entries, IndexDifference compares two documents, and DescribeTree writes the nesting as
 * indented names. The first two return an empty string for success and otherwise name the first
 * problem they meet. DescribeTree follows links without checking them, so run CheckIndex first
 * where the index may be damaged.
 */
#include "IndexInvariants.h"

#include <vector>

namespace zr::xml::test {

// Converts for messages and never fails: a surrogate without its partner goes through the
// three-byte branch, so it remains visible in the output.
std::string Utf8(const XmlString& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment consumes the second
      // unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Walks the tree from entry 0 and checks links, levels and offsets against the text. The order of
// the checks matters, since each index is tested for range before it is used to read an entry.
std::string CheckIndex(const XmlDoc& doc) {
  const ElementTable& t = doc.elements;
  const auto size = static_cast<std::int64_t>(doc.text.size());
  // Yields 0 for an offset outside the text, so a wrong offset fails a comparison and does not
  // read out of bounds. Offsets are 64 bits wide because the sum of two 32-bit fields could
  // overflow.
  auto at = [&](std::int64_t offset) -> XmlChar { return offset >= 0 && offset < size ? doc.text[static_cast<std::size_t>(offset)] : 0; };
  auto where = [](std::int32_t i, const char* what) { return "entry " + std::to_string(i) + ": " + what; };

  if (t.capacity() == 0) return "empty table";
  if (doc.nextFree < 1 || doc.nextFree > t.capacity()) return "nextFree out of range";
  const ElementEntry& root = t[0];
  if (root.start != 0 || root.length != size) return where(0, "does not span the text");
  if (root.tagLengths != 0) return where(0, "has tag lengths");

  // Marks entries already reached. This also ends the walk when sibling links form a ring, which
  // would otherwise loop forever.
  std::vector<char> seen(static_cast<std::size_t>(doc.nextFree), 0);
  std::int32_t visited = 0;
  // Iterative walk; each level's children are checked as a sibling chain.
  std::vector<std::int32_t> stack{0};
  while (!stack.empty()) {
    const std::int32_t p = stack.back();
    stack.pop_back();
    const ElementEntry& pe = t[p];
    // Children must lie between the tags of their parent. In <r><a/></r> the element r has length
    // 11 and tags of 3 and 4, so its content runs from 3 to 7, just where <a/> starts and ends.
    // Entry 0 has no tags and offers the whole text.
    const std::int64_t innerStart = p == 0 ? 0 : static_cast<std::int64_t>(pe.start) + pe.startTagLength();
    const std::int64_t innerEnd = p == 0 ? size : static_cast<std::int64_t>(pe.start) + pe.length - pe.endTagLength();
    const std::int32_t first = pe.firstChild;
    if (first == 0) continue;
    if (first < 1 || first >= doc.nextFree) return where(p, "first child out of range");
    if (!(t[first].flags & IsFirstChild)) return where(first, "first child without IsFirstChild");
    // The cursor is the end of the previous sibling, or at first the end of the parent's start
    // tag.
    std::int64_t cursor = innerStart;
    std::int32_t prev = 0;
    for (std::int32_t c = first; c != 0; c = t[c].next) {
      if (c < 1 || c >= doc.nextFree) return where(p, "child link out of range");
      if (seen[static_cast<std::size_t>(c)]) return where(c, "reached twice");
      seen[static_cast<std::size_t>(c)] = 1;
      ++visited;
      const ElementEntry& e = t[c];
      if (e.parent != p) return where(c, "parent link does not match");
      if (c != first && (e.flags & IsFirstChild)) return where(c, "IsFirstChild on a later child");
      // The first child is exempt because its prev points to the last child, which is checked
      // after the loop.
      if (c != first && e.prev != prev) return where(c, "prev link does not match");
      // Top-level elements have level 0, like entry 0 itself. Levels are compared in 16 bits, so
      // below level 65535 the count goes on at 0.
      const int expectedLevel = p == 0 ? 0 : pe.level() + 1;
      if (e.level() != (expectedLevel & 0xFFFF)) return where(c, "level does not match depth");
      if (at(e.start) != u'<') return where(c, "start is not at '<'");
      if (e.length <= 0 || e.startTagLength() <= 0 || e.startTagLength() > e.length) return where(c, "bad lengths");
      if (at(static_cast<std::int64_t>(e.start) + e.length - 1) != u'>') return where(c, "end is not at '>'");
      if (at(static_cast<std::int64_t>(e.start) + e.startTagLength() - 1) != u'>') return where(c, "start tag does not end at '>'");
      if (e.endTagLength() > 0) {
        const std::int64_t endTag = static_cast<std::int64_t>(e.start) + e.length - e.endTagLength();
        if (at(endTag) != u'<' || at(endTag + 1) != u'/') return where(c, "end tag is not at '</'");
        if (endTag < static_cast<std::int64_t>(e.start) + e.startTagLength()) return where(c, "tags overlap");
      } else if (e.length != e.startTagLength()) {
        return where(c, "no end tag but longer than its start tag");
      }
      if ((e.flags & HasNoEndTag) && e.endTagLength() != 0) return where(c, "HasNoEndTag with an end tag");
      // Equality is allowed, since siblings may touch; text between them only leaves a gap.
      if (e.start < cursor) return where(c, "starts before the end of its previous sibling or its parent's start tag");
      cursor = static_cast<std::int64_t>(e.start) + e.length;
      if (cursor > innerEnd) return where(c, "ends beyond its parent's content");
      prev = c;
      stack.push_back(c);
    }
    // The chain of prev links is closed into a ring, so the last child can be reached from the
    // first in one step.
    if (t[first].prev != prev) return where(first, "first child's prev is not the last child");
  }
  // Entry 0 is not counted. A smaller number means that an entry in use cannot be reached from the
  // root.
  if (visited != doc.nextFree - 1) return "not every entry is linked into the tree";
  return {};
}

// Compares the verdicts and the text first and the entries last, so the message names the broadest
// difference. Even the table capacity must match, so both documents must have grown alike.
std::string IndexDifference(const XmlDoc& a, bool verdictA, const XmlDoc& b, bool verdictB) {
  if (verdictA != verdictB) return "verdict";
  if (a.text != b.text) return "text";
  if (a.result != b.result) return "result: " + Utf8(a.result.substr(0, 200)) + " | " + Utf8(b.result.substr(0, 200));
  if (a.docFlags != b.docFlags) return "docFlags";
  if (a.nextFree != b.nextFree) return "nextFree " + std::to_string(a.nextFree) + " and " + std::to_string(b.nextFree);
  if (a.elements.capacity() != b.elements.capacity()) return "capacity";
  if (a.parentPos != b.parentPos || a.currentPos != b.currentPos || a.childPos != b.childPos || a.nodeType != b.nodeType) {
    return "position";
  }
  // nextFree is known to be equal by now, so one bound serves both tables. Slots from nextFree on
  // are not compared.
  for (std::int32_t i = 0; i < a.nextFree; ++i) {
    const ElementEntry &x = a.elements[i], &y = b.elements[i];
    if (x.start != y.start || x.length != y.length || x.tagLengths != y.tagLengths || x.flags != y.flags ||
        x.parent != y.parent || x.firstChild != y.firstChild || x.next != y.next || x.prev != y.prev) {
      return "entry " + std::to_string(i);
    }
  }
  return "";
}

// Writes each element before its children, in the same format as LibXmlTree in the corpus
// comparison. It moves along firstChild, next and parent.
std::string DescribeTree(const XmlDoc& doc) {
  std::string out;
  std::vector<std::int32_t> stack;
  for (std::int32_t c = doc.elements[0].firstChild; c != 0;) {
    out += std::string(static_cast<std::size_t>(doc.elements[c].level()), ' ') + Utf8(doc.ElementName(c)) + "\n";
    if (doc.elements[c].firstChild != 0) {
      c = doc.elements[c].firstChild;
      continue;
    }
    while (c != 0 && doc.elements[c].next == 0) c = doc.elements[c].parent;
    // The climb stops at the nearest ancestor that has a next sibling. Past the last top-level
    // element it arrives at entry 0, which ends the outer loop.
    if (c != 0) c = doc.elements[c].next;
  }
  return out;
}

}  // namespace zr::xml::test
