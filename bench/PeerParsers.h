// The peers the library is measured against, each used only through its
// public interface: parse from memory, load a file, build, save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::bench {

struct Peer {
  const char* name;
  // Parses UTF-8 text held in memory; the number of elements found. With
  // `held`, the bytes the parsed document holds on the heap (measured from
  // the allocator) are stored there before it is released.
  std::uint64_t (*parse)(const std::string& utf8, std::size_t* held);
  // Parses a file; the number of elements found.
  std::uint64_t (*load)(const std::string& path);
  // Builds a document of a root and n children with `value` as their text,
  // keeps it until `save` (empty: not saved) has written it; elements built.
  std::uint64_t (*build)(std::size_t n, const std::string& value, const std::string& save);
};

// pugixml (parse_minimal and its defaults), RapidXML, tinyxml2, expat
// (no document: build is null), libxml2.
const std::vector<Peer>& Peers();

// Bytes in use on the heap now (the allocator's own count).
std::size_t HeapInUse();

}  // namespace zr::bench
