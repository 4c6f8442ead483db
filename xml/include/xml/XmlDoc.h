// The document: one UTF-16 text buffer with an element index beside it.
// Elements are added by writing their markup into the text (in place where
// no element follows the new one, by a splice elsewhere); nothing is ever
// serialised from a tree, and saving writes the text as it stands.
#pragma once

#include <cstdint>

#include "ElementTable.h"
#include "XmlTypes.h"

namespace zr::xml {

class XmlDoc {
 public:
  // A null text is an empty document.
  XmlDoc() { AssignText(nullptr); }
  explicit XmlDoc(const XmlChar* initialText) { AssignText(initialText); }
  explicit XmlDoc(const XmlString& initialText) { AssignText(initialText); }
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;

  // Replaces the whole document and indexes it; true when it is one
  // well-formed element tree. Null releases the text and the whole index.
  bool AssignText(const XmlChar* text);
  bool AssignText(const XmlString& newText) { return assignWhole(newText); }
  // The same, taking over the caller's buffer instead of copying it.
  bool AssignText(XmlString&& text);

  // The value is read up to its first NUL (a null value is empty).
  bool InsertElement(const XmlString& name, const XmlChar* value, std::int32_t options) {
    return insertElement(name, value ? value : u"", value ? std::char_traits<XmlChar>::length(value) : 0, options);
  }
  // The same as the pointer form of value.c_str(); the string's size bounds
  // the search for a NUL, which runs 8 units a step.
  bool InsertElement(const XmlString& name, const XmlString& value, std::int32_t options);
  bool EnterElement();
  bool LeaveElement();
  void ResetPosition();
  // False, changing nothing, unless `element` is a live entry (IsLiveElement).
  bool SetAttribute(std::int32_t element, const XmlString& name, const XmlString& value, std::int32_t options);
  bool FindElement(const XmlString& name);

  // The element's name, as read from its start tag; empty for an index that
  // is not a live entry.
  XmlString ElementName(std::int32_t element) const;

  // An index taken by an element since the last indexing: 1 to nextFree - 1.
  // Anything else would splice at a stale offset or reach a missing segment.
  bool IsLiveElement(std::int32_t element) const {
    return element >= 1 && element < nextFree && element < elements.capacity();
  }

  bool shortEmptyElements = false;
  XmlString text;
  XmlString result;
  std::int32_t parentPos = 0;
  std::int32_t currentPos = 0;
  std::int32_t childPos = 0;
  std::int32_t nextFree = 0;
  std::int32_t nodeType = 0;  // 1: the current position is an element
  std::int32_t docFlags = 0;
  ElementTable elements;

  // Takes the next entry, growing the table by half when it is full. The
  // common case, room in the table, is inline: the indexer takes one per
  // element.
  std::int32_t TakeEntry() {
    if (nextFree >= elements.capacity()) growTable();
    return nextFree++;
  }

 private:
  friend bool InsertBySplicing(XmlDoc& doc, const XmlString& name, const XmlString& value, std::int32_t options);

  // Where a new element goes, worked out once for both ways of writing it.
  struct Placement {
    std::int32_t at = 0;      // where the new text goes in
    std::int32_t start = 0;   // where the new element's "<" lands
    std::int32_t after = 0;   // the sibling it is linked after; 0: it becomes the first child
    bool empty = false;       // the parent is a lone tag or a start tag never closed
    bool contentless = false; // the parent's start tag is directly followed by its end tag
  };

  // How an insertion may go: appended where nothing follows it (with or
  // without the knowledge that its value holds nothing to encode), or
  // spliced in every case.
  enum class Insertion { kMayAppend, kMayAppendPlainValue, kSpliceOnly };

  void growTable();
  bool insertElement(const XmlString& name, const XmlChar* value, std::size_t valueLength, std::int32_t options,
                     Insertion how = Insertion::kMayAppend);
  bool assignWhole(const XmlString& text);
  // The position on a new element, as InsertElement leaves it.
  void positionAfterInsertion(std::int32_t index, std::int32_t options);
  Placement placeElement(std::int32_t parent, std::int32_t sibling, std::int32_t options) const;
  // True when no element follows the place in document order: every
  // element on the way up from it is the last child of its parent.
  bool appendsAtTheEnd(std::int32_t parent, const Placement& place) const;
  // The element written in place before the end tags of the elements still
  // open around it; false when it cannot be recorded.
  bool appendElement(const XmlString& name, const XmlChar* value, std::size_t valueLength, std::int32_t options,
                     bool plainValue, std::int32_t parent, const Placement& place);
  // The markup of the element being inserted, kept between insertions so
  // that building allocates nothing per element once it has grown.
  XmlString markup_;
  std::int32_t SpliceElementText(std::int32_t parent, const Placement& place, XmlString& markup,
                                 std::int32_t options, std::int32_t& replaced, std::int32_t& inserted);
};

// Index maintenance shared by the writer and the parser.
void LinkElement(ElementTable& table, std::int32_t parent, std::int32_t after, std::int32_t element);
void ShiftFollowing(ElementTable& table, std::int32_t element, std::int32_t delta);
// Calls f(index) for every descendant of `root`, in document order, without recursion.
template <typename F>
void ForEachDescendant(ElementTable& table, std::int32_t root, F f) {
  std::int32_t node = table[root].firstChild;
  while (node != 0) {
    f(node);
    if (table[node].firstChild != 0) {
      node = table[node].firstChild;
      continue;
    }
    while (node != root && table[node].next == 0) node = table[node].parent;
    if (node == root) break;
    node = table[node].next;
  }
}

inline constexpr std::int32_t kElementNode = 1;

// Raises a document text's capacity to at least `capacity` units. A buffer
// of kLargeBufferBytes and more (4 MiB on Linux, 32 MiB elsewhere) is taken
// fresh and advised for large pages before the text is copied over, so that
// even the copy's first writes land on them.
void ReserveText(XmlString& text, std::size_t capacity);

XmlString EncodeEntities(const XmlString& value, std::int32_t options);
XmlString WrapCData(const XmlString& value);
// The same, appended to `out`: no string of their own.
void AppendEncodedEntities(XmlString& out, const XmlChar* value, std::size_t length, std::int32_t options);
void AppendCData(XmlString& out, const XmlChar* value, std::size_t length);

}  // namespace zr::xml
