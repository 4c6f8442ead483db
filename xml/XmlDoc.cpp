// The element writer: position moves, element insertion by splicing markup
// into the text, attributes, and the index upkeep that follows every splice.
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
  return i + 1 == name.size() && name[i] == u']';
}

}  // namespace

void ReserveText(XmlString& text, std::size_t capacity) {
  if (capacity <= text.capacity()) return;
  if (capacity < kLargeBufferBytes / sizeof(XmlChar)) {
    text.reserve(capacity);
    return;
  }
  XmlString larger;
  larger.reserve(capacity);
  // Only whole large pages inside the buffer; the rest stays as it is.
  AdviseLargeBuffer(larger.data(), larger.capacity() * sizeof(XmlChar));
  larger.append(text);
  text.swap(larger);
}

bool XmlDoc::assignWhole(const XmlString& newText) {
  if (docFlags & (ReadMode | WriteMode)) return false;
  if (newText.size() > text.capacity()) {
    // The old text goes first, and a large copy lands on advised pages. (The
    // document's own text never gets here: it fits its own buffer.)
    XmlString().swap(text);
    ReserveText(text, newText.size());
  }
  text.assign(newText);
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
    return IndexDocument(*this);
  }
  return assignWhole(XmlString(newText));
}

void XmlDoc::growTable() {
  const std::int64_t wanted = static_cast<std::int64_t>(nextFree) + nextFree / 2;
  elements.grow(static_cast<std::int32_t>(wanted > nextFree ? wanted : nextFree + 1));
}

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
  if (parent != 0) e.setLevel(p.level() + 1);
}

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

std::int32_t XmlDoc::SpliceElementText(std::int32_t parent, std::int32_t sibling, XmlString& markup,
                                       std::int32_t options, std::int32_t& after, std::int32_t& replaced,
                                       std::int32_t& inserted) {
  ElementEntry& p = elements[parent];
  const bool empty = parent != 0 && p.startTagLength() == p.length;
  const bool contentless = parent != 0 && !empty && p.length - p.startTagLength() - p.endTagLength() == 0;
  const bool before = (options & InsertBefore) != 0;
  const bool lineBreaks = (options & NoLineBreaks) == 0;

  std::int32_t offset;
  if (sibling != 0) {
    const ElementEntry& r = elements[sibling];
    offset = before ? r.start : r.start + r.length;
  } else if (empty) {
    offset = (p.flags & HasNoEndTag) ? p.start + p.startTagLength() : p.start + p.startTagLength() - 1;
  } else {
    offset = before ? p.start + p.startTagLength() : p.start + p.length - p.endTagLength();
  }

  const auto size = static_cast<std::int32_t>(text.size());
  if (lineBreaks && !empty) {
    std::int32_t q = offset;
    while (q < size && IsXmlSpace(text[static_cast<std::size_t>(q)])) ++q;
    if (q >= size || text[static_cast<std::size_t>(q)] == u'<') offset = q;
  }

  if (before) {
    after = (sibling != 0 && !(elements[sibling].flags & IsFirstChild)) ? elements[sibling].prev : 0;
  } else if (sibling != 0) {
    after = sibling;
  } else {
    after = p.firstChild != 0 ? elements[p.firstChild].prev : 0;
  }

  std::int32_t start = offset;
  if (lineBreaks) {
    markup += u"\r\n";
    if (empty || contentless) start = offset + 2;
  }

  std::int32_t at = offset;
  replaced = 0;
  if (empty) {
    const XmlString parentName = [&] {
      std::size_t end = static_cast<std::size_t>(p.start) + 1;
      while (end < text.size() && !IsWordDelimiter(text[end])) ++end;
      return text.substr(static_cast<std::size_t>(p.start) + 1, end - static_cast<std::size_t>(p.start) - 1);
    }();
    markup = (lineBreaks ? XmlString(u">\r\n") : XmlString(u">")) + markup + u"</" + parentName;
    if (p.flags & HasNoEndTag) {
      p.flags &= ~static_cast<std::uint32_t>(HasNoEndTag);
      at = p.start + p.length - 1;
    } else {
      at = p.start + p.length - 2;
      replaced = 1;
      p.setStartTagLength(p.startTagLength() - 1);
    }
    p.setEndTagLength(static_cast<std::int32_t>(parentName.size()) + 3);
  } else if (contentless) {
    if (lineBreaks) markup = u"\r\n" + markup;
    at = p.start + p.startTagLength();
  }

  const std::size_t need = text.size() - static_cast<std::size_t>(replaced) + markup.size();
  if (need > text.capacity()) ReserveText(text, need + need / 2 + 128);
  text.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(replaced), markup);
  inserted = static_cast<std::int32_t>(markup.size());
  return start;
}

bool XmlDoc::InsertElement(const XmlString& name, const XmlString& value, std::int32_t options) {
  const std::int32_t size = value.size() < static_cast<std::size_t>(INT32_MAX) ? static_cast<std::int32_t>(value.size()) : INT32_MAX;
  const std::int32_t nul = FindUnit(value.data(), 0, size, u'\0');
  // A value of INT32_MAX units and more is refused either way; past the
  // searched part only its being that long matters.
  return insertElement(name, value.c_str(), nul < size ? static_cast<std::size_t>(nul) : value.size(), options);
}

bool XmlDoc::insertElement(const XmlString& name, const XmlChar* value, std::size_t valueLength, std::int32_t options) {
  if (docFlags & ReadMode) return false;
  std::int32_t parent = parentPos;
  std::int32_t sibling = currentPos;
  if (options & AsChild) {
    if (currentPos == 0 || (docFlags & WriteMode)) return false;
    parent = currentPos;
    sibling = childPos;
  }
  if ((options & NoEndTag) && valueLength != 0) return false;

  XmlString& markup = markup_;
  markup.clear();
  std::int64_t length, startTag, endTag;
  if (!shortEmptyElements || valueLength != 0) {
    markup += u'<';
    markup += name;
    markup += u'>';
    if (options & AsCData) {
      AppendCData(markup, value, valueLength);
    } else {
      AppendEncodedEntities(markup, value, valueLength, options);
    }
    markup += u"</";
    markup += name;
    markup += u'>';
    length = static_cast<std::int64_t>(markup.size());
    startTag = static_cast<std::int64_t>(name.size()) + 2;
    endTag = static_cast<std::int64_t>(name.size()) + 3;
  } else {
    markup += u'<';
    markup += name;
    markup += (options & NoEndTag) ? u">" : (options & SpaceBeforeSlash) ? u" />" : u"/>";
    length = startTag = static_cast<std::int64_t>(markup.size());
    endTag = 0;
  }
  // The index packs tag lengths into 22 and 10 bits; what does not fit is
  // refused rather than recorded wrongly.
  if (startTag > kMaxStartTagLength || endTag > kMaxEndTagLength) return false;
  if (static_cast<std::int64_t>(text.size()) + length + 16 > INT32_MAX) return false;
  if (parent != 0) {
    // A parent whose empty form must grow an end tag needs room for it too.
    const ElementEntry& p = elements[parent];
    if (p.startTagLength() == p.length && ElementName(parent).size() + 3 > static_cast<std::size_t>(kMaxEndTagLength)) {
      return false;
    }
  }

  const std::int32_t index = TakeEntry();
  std::int32_t after = 0, replaced = 0, inserted = 0;
  const std::int32_t start = SpliceElementText(parent, sibling, markup, options, after, replaced, inserted);
  ElementEntry& e = elements[index];
  e.start = start;
  e.length = static_cast<std::int32_t>(length);
  e.tagLengths = 0;
  e.setStartTagLength(static_cast<std::int32_t>(startTag));
  e.setEndTagLength(static_cast<std::int32_t>(endTag));
  e.firstChild = 0;
  // Only the short form written without an end tag lacks one; with the long
  // form the option has nothing to mark.
  e.flags = (endTag == 0 && (options & NoEndTag)) ? static_cast<std::uint32_t>(HasNoEndTag) : 0u;
  LinkElement(elements, parent, after, index);
  ShiftFollowing(elements, index, inserted - replaced);

  if (options & AsChild) {
    childPos = index;
  } else {
    parentPos = parent;
    currentPos = index;
    childPos = 0;
  }
  nodeType = kElementNode;
  return true;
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
    at = static_cast<std::size_t>(cursor.next);
    replaced = 0;
    insert = u" " + name + u"=\"" + encoded + u"\"";
  }
  const std::int64_t delta = static_cast<std::int64_t>(insert.size()) - static_cast<std::int64_t>(replaced);
  if (e.startTagLength() + delta > kMaxStartTagLength) return false;
  if (static_cast<std::int64_t>(text.size()) + delta > INT32_MAX - 16) return false;

  const std::size_t need = text.size() - replaced + insert.size();
  if (need > text.capacity()) ReserveText(text, need + need / 2 + 128);
  text.replace(at, replaced, insert);
  e.setStartTagLength(e.startTagLength() + static_cast<std::int32_t>(delta));
  e.length += static_cast<std::int32_t>(delta);
  ShiftFollowing(elements, element, static_cast<std::int32_t>(delta));
  return true;
}

bool XmlDoc::FindElement(const XmlString& name) {
  if ((docFlags & WriteMode) || elements.capacity() == 0) return false;
  if (!name.empty() && name[0] == u'/') return false;
  if (!SuffixIsWellFormed(name)) return false;
  std::int32_t node = currentPos != 0 ? elements[currentPos].next : elements[parentPos].firstChild;
  ScanCursor cursor(text, docFlags);
  for (; node != 0; node = elements[node].next) {
    const ElementEntry& e = elements[node];
    bool matches = name.empty();
    if (!matches) {
      cursor.nameStart = e.start + 1;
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
