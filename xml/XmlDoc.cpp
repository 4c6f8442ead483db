// The element writer: position moves, attributes, and the index upkeep that
// follows every change of the text (inserting an element: ElementInsertion.cpp).
#include "XmlDoc.h"

#include <cstring>

#include "TextPlatform.h"
#include "TextSearch.h"
#include "XmlIndexer.h"
#include "XmlScanner.h"

namespace zr::xml {

namespace {

// One past the name of the element whose "<" is at `start`.
std::size_t ElementNameEnd(const XmlString& text, std::int32_t start) {
  std::size_t end = static_cast<std::size_t>(start) + 1;
  while (end < text.size() && !EndsTagName(text[end])) ++end;
  return end;
}

// "name", "name[3]", "name[@attr]", "name[@attr='v']", "name[other]".
bool SuffixIsWellFormed(const XmlString& name) {
  // A name without a bracket has no suffix to check. From here `i` moves through the one suffix
  // allowed, and each form must leave it on the closing bracket.
  const std::size_t open = name.find(u'[');
  if (open == XmlString::npos) return true;
  std::size_t i = open + 1;
  if (i < name.size() && name[i] >= u'0' && name[i] <= u'9') {
    while (i < name.size() && name[i] >= u'0' && name[i] <= u'9') ++i;
  } else if (i < name.size() && name[i] == u'@') {
    const std::size_t attribute = ++i;
    while (i < name.size() && name[i] != u'=' && name[i] != u']') ++i;
    if (i == attribute) return false;
    if (i < name.size() && name[i] == u'=') {
      ++i;
      if (i < name.size() && (name[i] == u'\'' || name[i] == u'"')) {
        // Between quotes only the same quote ends the value, so "a[@b=']']" passes; without quotes
        // the first "]" ends it.
        const XmlChar quote = name[i++];
        while (i < name.size() && name[i] != quote) ++i;
        if (i >= name.size()) return false;
        ++i;
      } else {
        while (i < name.size() && name[i] != u']') ++i;
      }
    }
  } else {
    const std::size_t word = i;
    while (i < name.size() && name[i] != u']' && name[i] != u'[') ++i;
    if (i == word) return false;
  }
  // The scan must have stopped on a "]" that is also the last unit: "item[12]" stops at 7 of 8
  // units and passes, while "item[12]x" and "item[1][2]" fail.
  return i + 1 == name.size() && name[i] == u']';
}

}  // namespace

// Makes room without changing the contents. Below the doubling limit a large buffer at least
// doubles; from the limit up it gets just the capacity asked for, so that a huge text does not
// take twice its size.
void ReserveText(XmlString& text, std::size_t capacity) {
  if (capacity <= text.capacity()) return;
  if (capacity < kDoublingLimitBytes / sizeof(XmlChar)) {
    if (capacity < kLargeBufferBytes / sizeof(XmlChar)) {
      text.reserve(capacity);
      return;
    }
    // Doubling at least, as the standard library's reserve does here: the
    // same capacities, now on a fresh buffer advised before the copy.
    if (capacity < text.capacity() * 2) capacity = text.capacity() * 2;
  }
  XmlString larger;
  larger.reserve(capacity);
  // Only whole large pages inside the buffer; the rest stays as it is.
  AdviseLargeBuffer(larger.data(), larger.capacity() * sizeof(XmlChar));
  // The append fits the capacity reserved above, so it fills the advised buffer and not another
  // one. After the swap the old buffer goes with `larger`.
  larger.append(text);
  text.swap(larger);
}

// False has two meanings: in read or write mode nothing was changed, otherwise the new text is
// kept and indexed but is not well formed with a single root.
bool XmlDoc::assignWhole(const XmlString& newText) {
  if (docFlags & (ReadMode | WriteMode)) return false;
  if (newText.size() > text.capacity()) {
    // The old text goes first, and a large copy lands on advised pages. (The
    // document's own text never gets here: it fits its own buffer.)
    XmlString().swap(text);
    ReserveText(text, newText.size());
  }
  text.assign(newText);
  // Indexing appends its records to `result`, so those of the former text must go first.
  result.clear();
  return IndexDocument(*this);
}

bool XmlDoc::AssignText(XmlString&& newText) {
  if (docFlags & (ReadMode | WriteMode)) return false;
  text = std::move(newText);
  result.clear();
  return IndexDocument(*this);
}

bool XmlDoc::AssignText(const XmlChar* newText) {
  if (docFlags & (ReadMode | WriteMode)) return false;
  if (newText == nullptr) {
    XmlString().swap(text);
    elements.release();
    result.clear();
    // Indexing the empty text sets up entry 0 again, which position moves and searches rely on. It
    // returns false, as there is no root.
    return IndexDocument(*this);
  }
  return assignWhole(XmlString(newText));
}

// Grows by half, and by one entry at least: 100 used entries give 150, but 1 gives 1 + 0, so 2 is
// asked for.
void XmlDoc::growTable() {
  const std::int64_t wanted = static_cast<std::int64_t>(nextFree) + nextFree / 2;
  elements.grow(static_cast<std::int32_t>(wanted > nextFree ? wanted : nextFree + 1));
}

// Succeeds for an element without a remembered child too: `currentPos` is then 0, a place before
// the first child, from which FindElement starts at the parent's `firstChild`.
bool XmlDoc::EnterElement() {
  if (currentPos == 0 || nodeType != kElementNode) return false;
  parentPos = currentPos;
  currentPos = childPos;
  childPos = 0;
  nodeType = currentPos != 0 ? kElementNode : 0;
  return true;
}

bool XmlDoc::LeaveElement() {
  if (parentPos == 0) return false;
  // The element being left is remembered, so that EnterElement can go back to it.
  childPos = currentPos;
  currentPos = parentPos;
  parentPos = elements[currentPos].parent;
  nodeType = kElementNode;
  return true;
}

void XmlDoc::ResetPosition() {
  parentPos = 0;
  currentPos = 0;
  childPos = 0;
  nodeType = 0;
}

XmlString XmlDoc::ElementName(std::int32_t element) const {
  if (!IsLiveElement(element)) return {};
  const auto start = static_cast<std::size_t>(elements[element].start);
  return text.substr(start + 1, ElementNameEnd(text, elements[element].start) - start - 1);
}

// Siblings form a list whose last `next` is 0, while the first child's `prev` names the last
// child, so the end is found without a walk. With children 4 and 5, linking 9 after 5 sets 5's
// `next` and 4's `prev` to 9. An `after` of 0 puts the element first.
void LinkElement(ElementTable& table, std::int32_t parent, std::int32_t after, std::int32_t element) {
  ElementEntry& e = table[element];
  ElementEntry& p = table[parent];
  e.parent = parent;
  if (after != 0) {
    ElementEntry& a = table[after];
    e.flags &= ~static_cast<std::uint32_t>(IsFirstChild);
    e.next = a.next;
    if (a.next != 0) {
      table[a.next].prev = element;
    } else {
      table[p.firstChild].prev = element;
    }
    a.next = element;
    e.prev = after;
  } else {
    e.flags |= IsFirstChild;
    if (p.firstChild != 0) {
      ElementEntry& first = table[p.firstChild];
      // The old first child's `prev` held the last child; the new first child takes that over
      // before it is overwritten.
      e.next = p.firstChild;
      e.prev = first.prev;
      first.prev = element;
      first.flags &= ~static_cast<std::uint32_t>(IsFirstChild);
    } else {
      e.next = 0;
      e.prev = element;
    }
    p.firstChild = element;
  }
  // Children of entry 0 keep the level they came with. Only this entry's level is set, not those
  // of its descendants.
  if (parent != 0) e.setLevel(p.level() + 1);
}

// Updates the table after a start tag changed by `delta` units. Descendants and later siblings
// move, then the same is done for the siblings after each ancestor, whose length grows. In
// <a><b/><c/></a>, 4 units added to b move c by 4 and lengthen a and entry 0 by 4. The element's
// own length is left to the caller.
void ShiftFollowing(ElementTable& table, std::int32_t element, std::int32_t delta) {
  if (table[element].startTagLength() == 0) return;
  ForEachDescendant(table, element, [&](std::int32_t d) { table[d].start += delta; });
  for (std::int32_t node = element;;) {
    for (std::int32_t s = table[node].next; s != 0; s = table[s].next) {
      table[s].start += delta;
      ForEachDescendant(table, s, [&](std::int32_t d) { table[d].start += delta; });
    }
    const std::int32_t parent = table[node].parent;
    table[parent].length += delta;
    if (parent == 0 || table[parent].startTagLength() == 0) break;
    node = parent;
  }
}

bool XmlDoc::SetAttribute(std::int32_t element, const XmlString& name, const XmlString& value, std::int32_t options) {
  if ((docFlags & ReadMode) || !IsLiveElement(element) || nodeType != kElementNode) return false;
  const XmlString encoded = EncodeEntities(value, options | AttributeText);
  ElementEntry& e = elements[element];

  ScanCursor cursor(text, docFlags);
  cursor.length = e.start + e.startTagLength();  // the start tag only
  cursor.next = e.start + 1;
  AttributeSpan span;
  std::size_t at, replaced;
  XmlString insert;
  if (FindAttribute(cursor, name, &span)) {
    if (span.hasValue) {
      // The new value brings its own quotes, so the span replaced has to cover those of the old
      // one.
      at = static_cast<std::size_t>(span.valueStart);
      replaced = static_cast<std::size_t>(span.valueEnd - span.valueStart);
      insert = u"\"" + encoded + u"\"";
    } else {
      // A bare attribute name gains its value after it.
      at = static_cast<std::size_t>(span.nameEnd);
      replaced = 0;
      insert = u"=\"" + encoded + u"\"";
    }
  } else {
    // After a failed search the cursor's place is where the new attribute goes.
    at = static_cast<std::size_t>(cursor.next);
    replaced = 0;
    insert = u" " + name + u"=\"" + encoded + u"\"";
  }
  const std::int64_t delta = static_cast<std::int64_t>(insert.size()) - static_cast<std::int64_t>(replaced);
  // Both limits are tested before the text or the table is touched, so a refusal leaves the
  // document as it was.
  if (e.startTagLength() + delta > kMaxStartTagLength) return false;
  if (static_cast<std::int64_t>(text.size()) + delta > INT32_MAX - 16) return false;

  const std::size_t need = text.size() - replaced + insert.size();
  // Half as much again and 128 units spare keep a series of edits from copying the text each time:
  // a need of 1000 asks for 1628.
  if (need > text.capacity()) ReserveText(text, need + need / 2 + 128);
  text.replace(at, replaced, insert);
  // From the replacement until ShiftFollowing is done, the starts of later elements are out of
  // date, so nothing may look them up in the text in between.
  e.setStartTagLength(e.startTagLength() + static_cast<std::int32_t>(delta));
  e.length += static_cast<std::int32_t>(delta);
  ShiftFollowing(elements, element, static_cast<std::int32_t>(delta));
  return true;
}

bool XmlDoc::FindElement(const XmlString& name) {
  if ((docFlags & WriteMode) || elements.capacity() == 0) return false;
  if (!name.empty() && name[0] == u'/') return false;
  if (!SuffixIsWellFormed(name)) return false;
  // Looks only among siblings, starting after the current element, so repeated calls step through
  // the matches. A failed search leaves the position unchanged.
  std::int32_t node = currentPos != 0 ? elements[currentPos].next : elements[parentPos].firstChild;
  ScanCursor cursor(text, docFlags);
  for (; node != 0; node = elements[node].next) {
    const ElementEntry& e = elements[node];
    bool matches = name.empty();
    if (!matches) {
      cursor.nameStart = e.start + 1;
      // `nameEnd` is the name's last unit, not one past it: for "<item>" at 10 the name runs from
      // 11 to 14.
      cursor.nameEnd = static_cast<std::int32_t>(ElementNameEnd(text, e.start)) - 1;
      matches = NameMatches(cursor, name);
    }
    if (matches) {
      currentPos = node;
      parentPos = e.parent;
      childPos = 0;
      nodeType = kElementNode;
      return true;
    }
  }
  return false;
}

}  // namespace zr::xml
