// Inserting an element. Where the new element has no element after it in
// document order (building a document forward: insert, enter, insert, ...,
// leave, the audit writer's pattern) its markup is written straight into the
// text, before the end tags of the elements still open around it and
// whatever ends the text: only that short tail moves up. The entry is
// appended and linked as the last child, and only the lengths of the
// enclosing elements change: there is nothing behind them to shift.
// Everywhere else the markup is built first and spliced in, and every
// element behind it is shifted. Both give the same text, entries, capacity
// steps and position; AppendPathTest and AppendWriterFuzzer hold the first
// to the second (InsertBySplicing).
#include "ElementInsertion.h"

#include <cstring>

#include "SimdForms.h"
#include "TextFile.h"
#include "TextSearch.h"

namespace zr::xml {

namespace {

constexpr XmlChar kTextSpecials[] = {u'<', u'>', u'&'};
constexpr XmlChar kAttributeSpecials[] = {u'<', u'>', u'&', u'\'', u'"'};
constexpr XmlChar kValueStops[] = {u'\0', u'<', u'>', u'&'};

// Copies a short run (a name, a value, a tail of end tags) without a call:
// whole blocks, the last one overlapping the one before. The two ranges
// must not overlap.
inline XmlChar* Put(XmlChar* at, const XmlChar* units, std::size_t count) {
#ifdef ZR_XML_SIMD_SSE2
  if (count >= 8) {
    for (std::size_t i = 0; i + 8 < count; i += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + count - 8),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + count - 8)));
    return at + count;
  }
#else
  if (count >= 8) {
    std::memcpy(at, units, count * sizeof(XmlChar));
    return at + count;
  }
#endif
  if (count >= 4) {
    std::memcpy(at, units, 4 * sizeof(XmlChar));
    std::memcpy(at + count - 4, units + count - 4, 4 * sizeof(XmlChar));
  } else if (count >= 2) {
    std::memcpy(at, units, 2 * sizeof(XmlChar));
    std::memcpy(at + count - 2, units + count - 2, 2 * sizeof(XmlChar));
  } else if (count == 1) {
    *at = *units;
  }
  return at + count;
}

// Moves the `count` units at `from` up by `by` units.
inline void MoveUp(XmlChar* from, std::size_t count, std::size_t by) {
  if (by >= count) {
    Put(from + by, from, count);  // apart: no overlap
  } else {
    std::memmove(from + by, from, count * sizeof(XmlChar));
  }
}

}  // namespace

std::int32_t FindValueStopPlain(const XmlChar* value, std::int32_t n) { return FindAnyPlain(value, 0, n, kValueStops); }

std::int32_t FindValueStop(const XmlChar* value, std::int32_t n) {
  std::int32_t q = 0;
#ifdef ZR_XML_SIMD_SSE2
  // "<" and ">" differ only in bit 1: one compare for both.
  const auto stops = [](__m128i units) {
    const __m128i angle = _mm_cmpeq_epi16(_mm_or_si128(units, _mm_set1_epi16(2)), _mm_set1_epi16(u'>'));
    const __m128i end = _mm_cmpeq_epi16(units, _mm_setzero_si128());
    const __m128i amp = _mm_cmpeq_epi16(units, _mm_set1_epi16(u'&'));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(angle, end), amp)));
  };
  const auto load = [value](std::int32_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(value + at)); };
  for (; q + 16 <= n; q += 16) {
    const std::uint32_t mask = stops(load(q)) | (stops(load(q + 8)) << 16);
    if (mask != 0) return q + detail::LowestBit(mask) / 2;
  }
  if (q + 8 <= n) {
    if (const std::uint32_t mask = stops(load(q))) return q + detail::LowestBit(mask) / 2;
    q += 8;
  }
  if (q < n && n >= 8) {
    // The last few units: the 8 that end the value, less those already seen.
    const std::int32_t base = n - 8;
    const std::uint32_t mask = stops(load(base)) & (0xFFFFu << (2 * (q - base)));
    return mask != 0 ? base + detail::LowestBit(mask) / 2 : n;
  }
#endif
  for (; q < n; ++q) {
    const XmlChar c = value[q];
    if (c == u'\0' || c == u'<' || c == u'>' || c == u'&') return q;
  }
  return n;
}

inline XmlDoc::Placement XmlDoc::placeElement(std::int32_t parent, std::int32_t sibling, std::int32_t options) const {
  const ElementEntry& p = elements[parent];
  Placement place;
  place.empty = parent != 0 && p.startTagLength() == p.length;
  place.contentless = parent != 0 && !place.empty && p.length - p.startTagLength() - p.endTagLength() == 0;
  const bool before = (options & InsertBefore) != 0;
  const bool lineBreaks = (options & NoLineBreaks) == 0;

  std::int32_t offset;
  if (sibling != 0) {
    const ElementEntry& r = elements[sibling];
    offset = before ? r.start : r.start + r.length;
  } else if (place.empty) {
    offset = (p.flags & HasNoEndTag) ? p.start + p.startTagLength() : p.start + p.startTagLength() - 1;
  } else {
    offset = before ? p.start + p.startTagLength() : p.start + p.length - p.endTagLength();
  }

  const auto size = static_cast<std::int32_t>(text.size());
  if (lineBreaks && !place.empty) {
    const XmlChar* t = text.data();
    if (offset + 2 < size && t[offset] == u'\r' && t[offset + 1] == u'\n' && t[offset + 2] == u'<') {
      offset += 2;  // the line break after the element before, then a tag: the common case
    } else {
      std::int32_t q = offset;
      while (q < size && IsXmlSpace(t[q])) ++q;
      if (q >= size || t[q] == u'<') offset = q;
    }
  }

  if (before) {
    place.after = (sibling != 0 && !(elements[sibling].flags & IsFirstChild)) ? elements[sibling].prev : 0;
  } else if (sibling != 0) {
    place.after = sibling;
  } else {
    place.after = p.firstChild != 0 ? elements[p.firstChild].prev : 0;
  }

  place.start = lineBreaks && (place.empty || place.contentless) ? offset + 2 : offset;
  if (place.empty) {
    place.at = (p.flags & HasNoEndTag) ? p.start + p.length - 1 : p.start + p.length - 2;
  } else if (place.contentless) {
    place.at = p.start + p.startTagLength();
  } else {
    place.at = offset;
  }
  return place;
}

inline bool XmlDoc::appendsAtTheEnd(std::int32_t parent, const Placement& place) const {
  if (place.empty) return false;
  if (place.after != 0) {
    const ElementEntry& a = elements[place.after];
    if (a.next != 0 || a.parent != parent || place.contentless) return false;
  } else if (elements[parent].firstChild != 0) {
    return false;
  }
  // The same way up as ShiftFollowing takes, which then has no sibling to move.
  for (std::int32_t node = parent; node != 0 && elements[node].startTagLength() != 0; node = elements[node].parent) {
    if (elements[node].next != 0) return false;
  }
  return true;
}

std::int32_t XmlDoc::SpliceElementText(std::int32_t parent, const Placement& place, XmlString& markup,
                                       std::int32_t options, std::int32_t& replaced, std::int32_t& inserted) {
  ElementEntry& p = elements[parent];
  const bool lineBreaks = (options & NoLineBreaks) == 0;
  if (lineBreaks) markup += u"\r\n";

  replaced = 0;
  if (place.empty) {
    const XmlString parentName = [&] {
      std::size_t end = static_cast<std::size_t>(p.start) + 1;
      while (end < text.size() && !IsWordDelimiter(text[end])) ++end;
      return text.substr(static_cast<std::size_t>(p.start) + 1, end - static_cast<std::size_t>(p.start) - 1);
    }();
    markup = (lineBreaks ? XmlString(u">\r\n") : XmlString(u">")) + markup + u"</" + parentName;
    if (p.flags & HasNoEndTag) {
      p.flags &= ~static_cast<std::uint32_t>(HasNoEndTag);
    } else {
      replaced = 1;
      p.setStartTagLength(p.startTagLength() - 1);
    }
    p.setEndTagLength(static_cast<std::int32_t>(parentName.size()) + 3);
  } else if (place.contentless) {
    if (lineBreaks) markup = u"\r\n" + markup;
  }

  const std::size_t need = text.size() - static_cast<std::size_t>(replaced) + markup.size();
  if (need > text.capacity()) ReserveText(text, need + need / 2 + 128);
  text.replace(static_cast<std::size_t>(place.at), static_cast<std::size_t>(replaced), markup);
  inserted = static_cast<std::int32_t>(markup.size());
  return place.start;
}

bool XmlDoc::InsertElement(const XmlString& name, const XmlString& value, std::int32_t options) {
  const std::int32_t size = value.size() < static_cast<std::size_t>(INT32_MAX) ? static_cast<std::int32_t>(value.size()) : INT32_MAX;
  // One search finds where the value ends and whether element content must
  // encode any of it (attribute text encodes quotes as well: not known here).
  const std::int32_t stop = FindValueStop(value.data(), size);
  const bool plain = stop == size || value[static_cast<std::size_t>(stop)] == u'\0';
  const std::int32_t nul = plain ? stop : FindUnit(value.data(), stop, size, u'\0');
  // A value of INT32_MAX units and more is refused either way; past the
  // searched part only its being that long matters.
  return insertElement(name, value.c_str(), nul < size ? static_cast<std::size_t>(nul) : value.size(), options,
                       plain && !(options & AttributeText) ? Insertion::kMayAppendPlainValue : Insertion::kMayAppend);
}

bool InsertBySplicing(XmlDoc& doc, const XmlString& name, const XmlString& value, std::int32_t options) {
  const std::int32_t size = value.size() < static_cast<std::size_t>(INT32_MAX) ? static_cast<std::int32_t>(value.size()) : INT32_MAX;
  constexpr XmlChar kNul[] = {u'\0'};
  const std::int32_t nul = FindAnyPlain(value.data(), 0, size, kNul);
  return doc.insertElement(name, value.c_str(), nul < size ? static_cast<std::size_t>(nul) : value.size(), options,
                           XmlDoc::Insertion::kSpliceOnly);
}

bool XmlDoc::insertElement(const XmlString& name, const XmlChar* value, std::size_t valueLength, std::int32_t options,
                           Insertion how) {
  if (docFlags & ReadMode) return false;
  std::int32_t parent = parentPos;
  std::int32_t sibling = currentPos;
  if (options & AsChild) {
    if (currentPos == 0 || (docFlags & WriteMode)) return false;
    parent = currentPos;
    sibling = childPos;
  }
  if ((options & NoEndTag) && valueLength != 0) return false;

  const Placement place = placeElement(parent, sibling, options);
  // The start-and-end-tag form of an element that nothing follows: written
  // where it goes, without building it first.
  const bool longForm = !shortEmptyElements || valueLength != 0;
  if (how != Insertion::kSpliceOnly && longForm && !(options & AsCData) && appendsAtTheEnd(parent, place)) {
    return appendElement(name, value, valueLength, options, how == Insertion::kMayAppendPlainValue, parent, place);
  }

  XmlString& markup = markup_;
  markup.clear();
  std::int64_t length, startTag, endTag;
  if (longForm) {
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
  std::int32_t replaced = 0, inserted = 0;
  const std::int32_t start = SpliceElementText(parent, place, markup, options, replaced, inserted);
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
  LinkElement(elements, parent, place.after, index);
  ShiftFollowing(elements, index, inserted - replaced);
  positionAfterInsertion(index, options);
  return true;
}

void XmlDoc::positionAfterInsertion(std::int32_t index, std::int32_t options) {
  if (options & AsChild) {
    childPos = index;
  } else {
    // The parent stays: without AsChild it is parentPos already.
    currentPos = index;
    childPos = 0;
  }
  nodeType = kElementNode;
}

bool XmlDoc::appendElement(const XmlString& name, const XmlChar* value, std::size_t valueLength, std::int32_t options,
                           bool plainValue, std::int32_t parent, const Placement& place) {
  // A value that long is refused below anyway; the search takes 32-bit offsets.
  if (valueLength > static_cast<std::size_t>(kMaxDocumentUnits)) return false;
  // Most values hold nothing to encode and go over as they are; the others
  // are encoded first, into the buffer the splice would use.
  const XmlChar* content = value;
  std::size_t contentLength = valueLength;
  const auto n = static_cast<std::int32_t>(valueLength);
  const bool attribute = (options & AttributeText) != 0;
  if (!plainValue &&
      (attribute ? FindAnyOf(value, 0, n, kAttributeSpecials) : FindAnyOf(value, 0, n, kTextSpecials)) < n) {
    markup_.clear();
    AppendEncodedEntities(markup_, value, valueLength, options);
    content = markup_.data();
    contentLength = markup_.size();
  }

  const std::int64_t startTag = static_cast<std::int64_t>(name.size()) + 2;
  const std::int64_t endTag = static_cast<std::int64_t>(name.size()) + 3;
  const std::int64_t length = startTag + static_cast<std::int64_t>(contentLength) + endTag;
  if (startTag > kMaxStartTagLength || endTag > kMaxEndTagLength) return false;
  if (static_cast<std::int64_t>(text.size()) + length + 16 > INT32_MAX) return false;

  const std::int32_t index = TakeEntry();
  const bool lineBreaks = (options & NoLineBreaks) == 0;
  const std::size_t lead = lineBreaks && place.contentless ? 2 : 0;  // CR LF after the parent's start tag
  const std::size_t trail = lineBreaks ? 2 : 0;
  const std::size_t inserted = lead + static_cast<std::size_t>(length) + trail;
  const std::size_t need = text.size() + inserted;
  if (need > text.capacity()) ReserveText(text, need + need / 2 + 128);
  // Only the tail after the place moves: the end tags still open. (The
  // units the string adds are filled before they are written over: it has
  // no way to grow without.)
  const std::size_t tail = text.size() - static_cast<std::size_t>(place.at);
  text.append(inserted, u'\0');
  XmlChar* w = text.data() + place.at;
  MoveUp(w, tail, inserted);
  if (lead != 0) w = Put(w, u"\r\n", 2);
  *w++ = u'<';
  w = Put(w, name.data(), name.size());
  *w++ = u'>';
  w = Put(w, content, contentLength);
  *w++ = u'<';
  *w++ = u'/';
  w = Put(w, name.data(), name.size());
  *w++ = u'>';
  if (trail != 0) Put(w, u"\r\n", 2);

  ElementEntry& e = elements[index];
  e.start = place.start;
  e.length = static_cast<std::int32_t>(length);
  e.tagLengths = 0;
  e.setStartTagLength(static_cast<std::int32_t>(startTag));
  e.setEndTagLength(static_cast<std::int32_t>(endTag));
  e.firstChild = 0;
  e.parent = parent;
  e.next = 0;
  ElementEntry& p = elements[parent];
  if (place.after != 0) {
    e.flags = 0;
    e.prev = place.after;
    elements[p.firstChild].prev = index;
    elements[place.after].next = index;
  } else {
    e.flags = IsFirstChild;
    e.prev = index;
    p.firstChild = index;
  }
  if (parent != 0) e.setLevel(p.level() + 1);
  // The enclosing elements grow; nothing after them moves (none is there).
  const auto delta = static_cast<std::int32_t>(inserted);
  for (std::int32_t node = index;;) {
    const std::int32_t up = elements[node].parent;
    elements[up].length += delta;
    if (up == 0 || elements[up].startTagLength() == 0) break;
    node = up;
  }
  positionAfterInsertion(index, options);
  return true;
}

}  // namespace zr::xml
