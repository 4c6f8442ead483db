// Turns fuzzer bytes into UTF-16 text: a byte below 0xF0 is that unit (so
// ASCII dictionary tokens work), a byte from 0xF0 up takes the next two
// bytes as any unit at all (surrogates and NULs included).
#pragma once

#include <cstddef>
#include <cstdint>

#include "XmlTypes.h"

namespace zr::xml::fuzz {

inline XmlString TextFromBytes(const std::uint8_t* data, std::size_t size) {
  XmlString text;
  text.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 0xF0) {
      text.push_back(static_cast<XmlChar>(data[i]));
    } else if (i + 2 < size) {
      text.push_back(static_cast<XmlChar>(data[i + 1] | (data[i + 2] << 8)));
      i += 2;
    }
  }
  return text;
}

}  // namespace zr::xml::fuzz
