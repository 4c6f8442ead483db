#include "ElementTable.h"

#include <algorithm>
#include <new>

namespace zr::xml {

// Entries are left as the heap gives them: an entry is written whole before
// anything reads it (entry 0 when a text is indexed, the others when they
// are taken), and nothing reads one at or past nextFree. Clearing a new
// segment cost as much as a tenth of loading a file. The test command runs
// the XML tests under Memcheck, which reports any read of an unwritten entry.
void ElementTable::resize(Segment& segment, std::int32_t entries) {
  void* grown = std::realloc(segment.get(), sizeof(ElementEntry) * static_cast<std::size_t>(entries));
  if (grown == nullptr) throw std::bad_alloc();  // the old segment is still held
  static_cast<void>(segment.release());
  segment.reset(static_cast<ElementEntry*>(grown));
}

void ElementTable::grow(std::int32_t n) {
  if (n <= capacity_) return;
  const std::int32_t last = capacity_ > 0 ? (capacity_ - 1) >> 16 : 0;
  std::int32_t segment = (n - 1) >> 16;
  if (segment > last + 1) {
    segment = last + 1;
    n = (last + 2) * kSegmentEntries;
  }
  if (segment >= slots_) {
    const std::int32_t slots = 2 * segment + 4;
    std::unique_ptr<Segment[]> array(new Segment[static_cast<std::size_t>(slots)]);
    for (std::int32_t i = 0; i < slots_; ++i) array[i] = std::move(segments_[i]);
    segments_ = std::move(array);
    slots_ = slots;
  }
  // Every segment below the one being sized must be full: a partly filled
  // last segment is enlarged first (and an empty table gets its first one).
  for (std::int32_t s = 0; s < segment; ++s) {
    const std::int32_t have = std::clamp(capacity_ - s * kSegmentEntries, 0, kSegmentEntries);
    if (have < kSegmentEntries) resize(segments_[s], kSegmentEntries);
  }
  resize(segments_[segment], n - segment * kSegmentEntries);
  capacity_ = n;
}

void ElementTable::release() {
  segments_.reset();
  capacity_ = 0;
  slots_ = 0;
}

}  // namespace zr::xml
