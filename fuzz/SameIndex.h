// Whether two documents hold the same text and the same index: every
// field of every entry taken, the table's capacity, the result records and
// the position. Aborts with what differs, for the fuzz targets that hold a
// fast form of indexing or loading to its plain twin.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "XmlDoc.h"

namespace zr::xml::fuzz {

inline void Differ(const char* what, const char* field, long at) {
  std::fprintf(stderr, "%s: fast and plain differ in %s (%ld)\n", what, field, at);
  std::abort();
}

inline void RequireSameIndex(const char* what, const XmlDoc& a, bool verdictA, const XmlDoc& b, bool verdictB) {
  if (verdictA != verdictB) Differ(what, "verdict", 0);
  if (a.text != b.text) Differ(what, "text", 0);
  if (a.result != b.result) Differ(what, "result", 0);
  if (a.docFlags != b.docFlags) Differ(what, "docFlags", 0);
  if (a.nextFree != b.nextFree) Differ(what, "nextFree", a.nextFree);
  if (a.elements.capacity() != b.elements.capacity()) Differ(what, "capacity", a.elements.capacity());
  if (a.parentPos != b.parentPos || a.currentPos != b.currentPos || a.childPos != b.childPos || a.nodeType != b.nodeType) {
    Differ(what, "position", 0);
  }
  for (std::int32_t i = 0; i < a.nextFree; ++i) {
    const ElementEntry &x = a.elements[i], &y = b.elements[i];
    if (x.start != y.start || x.length != y.length || x.tagLengths != y.tagLengths || x.flags != y.flags ||
        x.parent != y.parent || x.firstChild != y.firstChild || x.next != y.next || x.prev != y.prev) {
      Differ(what, "entry", i);
    }
  }
}

}  // namespace zr::xml::fuzz
