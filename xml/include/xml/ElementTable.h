// The element index beside a document's text: one 32-byte entry per element,
// kept in segments of 65,536 entries. A full segment never moves again, so a
// large index grows without copying more than one segment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zr::xml {

enum ElementFlag : std::uint32_t {
  kLevelMask = 0xFFFF,
  IsFirstChild = 0x080000,
  HasNoEndTag = 0x100000,
  HoldsError = 0x200000,
  IllFormed = 0x800000,  // entry 0 only
};

// Widths of the packed tag-length word.
inline constexpr std::int32_t kMaxStartTagLength = (1 << 22) - 1;
inline constexpr std::int32_t kMaxEndTagLength = (1 << 10) - 1;

struct ElementEntry {
  std::int32_t start;
  std::int32_t length;
  std::uint32_t tagLengths;  // low 22 bits start tag, high 10 bits end tag
  std::uint32_t flags;
  std::int32_t parent;
  std::int32_t firstChild;
  std::int32_t next;
  std::int32_t prev;  // the first child's prev is the last child

  std::int32_t startTagLength() const { return static_cast<std::int32_t>(tagLengths & 0x3FFFFF); }
  std::int32_t endTagLength() const { return static_cast<std::int32_t>(tagLengths >> 22); }
  void setStartTagLength(std::int32_t n) { tagLengths = (tagLengths & ~0x3FFFFFu) | (static_cast<std::uint32_t>(n) & 0x3FFFFF); }
  void setEndTagLength(std::int32_t n) { tagLengths = (tagLengths & 0x3FFFFFu) | (static_cast<std::uint32_t>(n) << 22); }
  int level() const { return static_cast<int>(flags & kLevelMask); }
  void setLevel(int level) { flags = (flags & ~static_cast<std::uint32_t>(kLevelMask)) | (static_cast<std::uint32_t>(level) & kLevelMask); }
};
static_assert(sizeof(ElementEntry) == 32, "an entry is 32 bytes");

class ElementTable {
 public:
  static constexpr std::int32_t kSegmentEntries = 1 << 16;

  ElementTable() = default;
  ElementTable(const ElementTable&) = delete;
  ElementTable& operator=(const ElementTable&) = delete;

  // Index (segment << 16) | slot; must be below capacity().
  ElementEntry& operator[](std::int32_t index) { return segments_[index >> 16][index & 0xFFFF]; }
  const ElementEntry& operator[](std::int32_t index) const { return segments_[index >> 16][index & 0xFFFF]; }

  std::int32_t capacity() const { return capacity_; }
  std::int32_t slots() const { return slots_; }
  const ElementEntry* segment(std::int32_t s) const { return segments_[s].get(); }

  // Grows to n entries by the table's rule (at most one new segment per call);
  // never shrinks.
  void grow(std::int32_t n);
  // Releases every segment and the pointer array.
  void release();

 private:
  // Segments come from the C heap so that one still growing can be
  // reallocated: extended in place where the heap has room behind it, or
  // moved by remapping its pages when it is a mapping of its own.
  struct FreeSegment {
    void operator()(ElementEntry* segment) const noexcept { std::free(segment); }
  };
  using Segment = std::unique_ptr<ElementEntry[], FreeSegment>;
  static void resize(Segment& segment, std::int32_t entries);

  std::unique_ptr<Segment[]> segments_;
  std::int32_t capacity_ = 0;
  std::int32_t slots_ = 0;
};

}  // namespace zr::xml
