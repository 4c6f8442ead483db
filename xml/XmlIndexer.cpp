// The plain indexer (IndexElementsPlain), driven by ScanNode node by node:
// the reference the structural indexer is held to. And IndexDocument and its
// forms, which run a pass of either over the whole text. The open-tag stack
// keeps its names as places in the text, so indexing allocates nothing per
// node beyond the table's growth.
#include "XmlIndexer.h"

#include <vector>

#include "IndexBuilding.h"
#include "ResultRecord.h"
#include "StructuralIndexer.h"
#include "TextSearch.h"

namespace zr::xml {

namespace {

// The open start tags, innermost last. A name is kept as its place in the
// text, which does not change while it is indexed: nothing is copied.
class OpenTagStack {
 public:
  explicit OpenTagStack(const XmlChar* text) : text_(text) { elements_.reserve(7); }
  std::size_t depth() const { return elements_.size(); }
  void push(std::int32_t element, std::int32_t nameAt, std::int32_t nameLength) {
    elements_.push_back({element, nameAt, nameLength});
  }
  void pop() { elements_.pop_back(); }
  std::int32_t element(std::size_t i) const { return elements_[i].element; }
  const XmlChar* name(std::size_t i) const { return text_ + elements_[i].nameAt; }
  std::size_t nameLength(std::size_t i) const { return static_cast<std::size_t>(elements_[i].nameLength); }

 private:
  struct Open {
    std::int32_t element;
    std::int32_t nameAt;
    std::int32_t nameLength;
  };
  const XmlChar* text_;
  std::vector<Open> elements_;
};

class Indexer {
 public:
  Indexer(XmlDoc& doc, ScanCursor& cursor) : doc_(doc), table_(doc.elements), cursor_(cursor), stack_(cursor.text) {
    followParent();
  }

  std::int32_t run() {
    NodeSpan node;
    const XmlChar* t = cursor_.text;
    const std::int32_t n = cursor_.length;
    for (;;) {
      // Text and whitespace make no entries and no records: each runs to
      // the next "<", where the scanner would end it too.
      const std::int32_t p = cursor_.next;
      if (p < n && t[p] != u'<') {
        cursor_.next = FindUnitFar(t, p, n, u'<');
        continue;
      }
      const std::int32_t type = ScanNode(cursor_, node);
      switch (type) {
        case kStartTagNode: startTag(node); break;
        case kEndTagNode: endTag(node); break;
        case kErrorNode:
          markError();
          AppendNodeRecords(doc_.result, node.records);
          break;
        case kEndOfText:
          closeUnended(0, cursor_.length);
          return first_;
        default: break;
      }
    }
  }

 private:
  void markError() {
    table_[0].flags |= IllFormed;
    table_[parent_].flags |= HoldsError;
  }

  void tooLong(const NodeSpan& node) {
    markError();
    AddResultRecord(doc_.result, u"tag_length_limit", nullptr, node.start, -1, 0);
  }

  void startTag(const NodeSpan& node) {
    if (node.length > kMaxStartTagLength) return tooLong(node);
    const std::int32_t index = doc_.TakeEntry();
    ElementEntry& e = table_[index];
    e.parent = parent_;
    e.next = 0;
    e.firstChild = 0;
    e.flags = 0;
    e.start = node.start;
    e.tagLengths = 0;
    e.setStartTagLength(node.length);
    if (lastChild_ == 0) {
      table_[parent_].firstChild = index;
      e.flags |= IsFirstChild;
      e.prev = index;
      firstChild_ = index;
    } else {
      table_[lastChild_].next = index;
      e.prev = lastChild_;
      table_[firstChild_].prev = index;
    }
    lastChild_ = index;
    e.setLevel(table_[0].level() + static_cast<int>(stack_.depth()));
    if (first_ == 0) first_ = index;
    if (node.flags & kEmptyElementNode) {
      e.length = node.length;
      return;
    }
    stack_.push(index, cursor_.nameStart, cursor_.nameLength());
    parent_ = index;
    firstChild_ = 0;
    lastChild_ = 0;
  }

  // The current parent's first and last child, read back from the table
  // after its children changed other than by startTag.
  void followParent() {
    firstChild_ = table_[parent_].firstChild;
    lastChild_ = firstChild_ != 0 ? table_[firstChild_].prev : 0;
  }

  // The same units as the end tag's name: a match whatever the case rule.
  // Names are short: a loop here costs less than a call.
  bool spelledAsEndTag(std::size_t i) const {
    const auto length = static_cast<std::size_t>(cursor_.nameLength());
    if (stack_.nameLength(i) != length) return false;
    const XmlChar* a = stack_.name(i);
    const XmlChar* b = cursor_.text + cursor_.nameStart;
    for (std::size_t k = 0; k < length; ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  void endTag(const NodeSpan& node) {
    std::size_t depth = stack_.depth();
    std::size_t found = depth;
    // Mostly the innermost open element, spelled the same.
    if (depth > 0 && spelledAsEndTag(depth - 1)) found = depth - 1;
    for (std::size_t i = found == depth ? depth : 0; i-- > 0;) {
      if (NameMatches(cursor_, stack_.name(i), stack_.nameLength(i))) {
        found = i;
        break;
      }
    }
    if (found == depth) {
      AddResultRecord(doc_.result, u"lone_end_tag",
                      XmlString(cursor_.text + cursor_.nameStart,
                                static_cast<std::size_t>(cursor_.nameLength())).c_str(),
                      node.start, -1, 0);
      markError();
      return;
    }
    if (node.length > kMaxEndTagLength) return tooLong(node);
    if (found + 1 < depth) closeUnended(found + 1, node.start + 1);
    const std::int32_t index = stack_.element(found);
    ElementEntry& e = table_[index];
    e.length = node.start + node.length - e.start;
    e.setEndTagLength(node.length);
    stack_.pop();
    parent_ = e.parent;
    firstChild_ = table_[parent_].firstChild;
    lastChild_ = index;  // closing changes only this element's own children
  }

  // Closes the open elements from stack position `from` up as unended.
  void closeUnended(std::size_t from, std::int32_t closedAt) {
    if (from >= stack_.depth()) return;
    parent_ = CloseUnended(doc_, stack_, from, closedAt);
    while (stack_.depth() > from) stack_.pop();
    followParent();
  }

  XmlDoc& doc_;
  ElementTable& table_;
  ScanCursor& cursor_;
  OpenTagStack stack_;
  std::int32_t parent_ = 0;
  // The children of parent_ so far: startTag links a new one after the last
  // without reading the list's ends back from the table.
  std::int32_t firstChild_ = 0;
  std::int32_t lastChild_ = 0;
  std::int32_t first_ = 0;
};

}  // namespace

// `stillOpen`: the next element of the stack, a child of this one that is
// closed after it and whose own subtree is handled then.
void CloseAsUnended(ElementTable& table, std::int32_t index, std::int32_t stillOpen) {
  ElementEntry& e = table[index];
  e.flags |= HasNoEndTag;
  e.setEndTagLength(0);
  e.length = e.startTagLength();
  const std::int32_t parent = e.parent;
  if (e.flags & HoldsError) {
    e.flags &= ~static_cast<std::uint32_t>(HoldsError);
    table[parent].flags |= HoldsError;
  }
  const std::int32_t child = e.firstChild;
  if (child == 0) return;
  const int level = e.level();
  const std::int32_t lastChild = table[child].prev;
  for (std::int32_t c = child; c != 0; c = table[c].next) {
    ElementEntry& ce = table[c];
    const int delta = ce.level() - level;
    ce.parent = parent;
    ce.setLevel(level);
    if (c != stillOpen && delta != 0) {
      ForEachDescendant(table, c, [&](std::int32_t d) { table[d].setLevel(table[d].level() - delta); });
    }
  }
  // Splice the children in after e: they follow it among its parent's children.
  ElementEntry& first = table[child];
  first.flags &= ~static_cast<std::uint32_t>(IsFirstChild);
  const std::int32_t following = e.next;
  e.next = child;
  first.prev = index;
  table[lastChild].next = following;
  ElementEntry& parentFirst = table[table[parent].firstChild];
  if (following != 0) {
    table[following].prev = lastChild;
  } else {
    parentFirst.prev = lastChild;
  }
  e.firstChild = 0;
}

std::int32_t IndexElementsPlain(XmlDoc& document, ScanCursor& cursor) { return Indexer(document, cursor).run(); }

namespace {

// Everything of an indexing around the pass over the elements: the table
// made ready, entry 0, the records about the root, the verdict.
template <typename Pass>
bool IndexWith(XmlDoc& document, Pass pass) {
  document.ResetPosition();
  document.nextFree = 1;
  const std::int64_t wanted = static_cast<std::int64_t>(document.text.size()) / 64 + 8;
  if (wanted > document.elements.capacity()) document.elements.grow(static_cast<std::int32_t>(wanted));
  ElementEntry& root = document.elements[0];
  root = ElementEntry{};
  std::int32_t first = 0;
  if (!document.text.empty()) {
    first = pass();
    ElementEntry& entry0 = document.elements[0];
    entry0.length = static_cast<std::int32_t>(document.text.size());
    if (first != 0) {
      entry0.firstChild = first;
      if (document.elements[first].next != 0) AddResultRecord(document.result, u"root_has_sibling", nullptr, -1, -1, 0);
    } else {
      AddResultRecord(document.result, u"no_root_element", nullptr, -1, -1, 0);
    }
  }
  document.ResetPosition();
  const ElementEntry& entry0 = document.elements[0];
  return !(entry0.flags & IllFormed) && first != 0 && document.elements[first].next == 0;
}

}  // namespace

bool IndexDocument(XmlDoc& document) {
  return IndexWith(document, [&] { return IndexElementsStructural(document, nullptr); });
}

bool IndexDocumentInBatches(XmlDoc& document, std::size_t batchBlocks) {
  return IndexWith(document, [&] { return IndexElementsStructural(document, nullptr, batchBlocks); });
}

bool IndexClassifiedDocument(XmlDoc& document, const MaskBlock* masks) {
  return IndexWith(document, [&] { return IndexElementsStructural(document, masks); });
}

bool AssignClassifiedText(XmlDoc& document, XmlString&& text, const MaskBlock* masks) {
  if (document.docFlags & (ReadMode | WriteMode)) return false;
  document.text = std::move(text);
  document.result.clear();
  return IndexClassifiedDocument(document, masks);
}

bool AssignTextPlain(XmlDoc& document, XmlString&& text) {
  if (document.docFlags & (ReadMode | WriteMode)) return false;
  document.text = std::move(text);
  document.result.clear();
  return IndexDocumentPlain(document);
}

bool IndexDocumentPlain(XmlDoc& document) {
  return IndexWith(document, [&] {
    ScanCursor cursor(document.text, document.docFlags);
    return IndexElementsPlain(document, cursor);
  });
}

}  // namespace zr::xml
