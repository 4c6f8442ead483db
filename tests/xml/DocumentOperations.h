// Decodes a byte stream into a sequence of document operations, so that a
// seeded random test and a fuzz target drive the same code.
#pragma once

#include <cstdint>
#include <string>

#include "XmlDoc.h"

namespace zr::xml::test {

class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : (static_cast<std::uint32_t>(byte()) | (static_cast<std::uint32_t>(byte()) << 8)) % n; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Begins the description of an operation that should have been refused
// and changed nothing, but did not.
inline const std::string kRefusalBroken = "REFUSAL BROKEN: ";

// Runs one operation taken from `source` and describes it (for messages).
// `wellFormedOnly` keeps to operations that leave a well-formed text
// well-formed (no short forms without end tag).
std::string RunOperation(XmlDoc& doc, ByteSource& source, bool wellFormedOnly);

}  // namespace zr::xml::test
