// What both indexers (the structural one and the plain one driven by
// ScanNode) do alike when elements are left open: closing them as unended,
// their records, and handing their children to their parent.
#pragma once

#include <cstdint>

#include "ResultRecord.h"
#include "XmlDoc.h"

namespace zr::xml {

// Closes one element as unended: it covers its start tag alone, its
// children follow it among its parent's children one level higher, and an
// error it held moves to its parent. `stillOpen` is the next element of the
// stack, a child closed after this one whose own subtree is handled then.
void CloseAsUnended(ElementTable& table, std::int32_t index, std::int32_t stillOpen);

// Closes the open elements from stack position `from` up as unended
// (`stack` gives depth(), element(i), name(i) and nameLength(i)), records
// them innermost first with `closedAt` as offset2, and returns the parent
// they were closed into. The caller pops them. They are closed outermost
// first, which gives the same tree as innermost first but moves each child
// once.
template <typename Stack>
std::int32_t CloseUnended(XmlDoc& doc, const Stack& stack, std::size_t from, std::int32_t closedAt) {
  ElementTable& table = doc.elements;
  const std::size_t depth = stack.depth();
  table[0].flags |= IllFormed;
  for (std::size_t i = depth; i-- > from;) {
    const ElementEntry& e = table[stack.element(i)];
    AddResultRecord(doc.result, u"unended_start_tag", XmlString(stack.name(i), stack.nameLength(i)).c_str(), e.start,
                    closedAt, 0);
  }
  const std::int32_t parent = table[stack.element(from)].parent;
  for (std::size_t i = from; i < depth; ++i) CloseAsUnended(table, stack.element(i), i + 1 < depth ? stack.element(i + 1) : 0);
  return parent;
}

// Appends a node's syntax records to the document's result (capped).
inline void AppendNodeRecords(XmlString& result, const XmlString& records) {
  if (!records.empty() && result.size() < kResultTextLimit) result += records;
}

}  // namespace zr::xml
