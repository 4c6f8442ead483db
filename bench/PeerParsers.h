// The peers the library is measured against, each through the fastest way
// its documentation gives for the job: parse from memory, load a file,
// build, save. Each operation is a Job (BenchTiming.h): setup and finish,
// off the clock, are the same steps for every parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchTiming.h"

namespace zr::bench {

struct Peer {
  const char* name;
  const char* how;  // how it is called, one line for RESULTS.md
  // Parses UTF-8 text held in memory.
  std::unique_ptr<Job> (*parse)(const std::string& utf8);
  // Reads and parses a file (null: not measured).
  std::unique_ptr<Job> (*load)(const std::string& path);
  // Builds `repeats` documents of a root and n children with `value` as
  // their text (null: not measured); they are released in finish.
  std::unique_ptr<Job> (*build)(std::size_t n, std::size_t repeats, const std::string& value);
  // Saves such a document of n children, built in setup, to `file`.
  std::unique_ptr<Job> (*save)(std::size_t n, const std::string& value, const std::string& file);
};

// pugixml (parse_minimal and its defaults), RapidXML, tinyxml2, expat
// (no document: no build or save), libxml2.
const std::vector<Peer>& Peers();

// Bytes in use on the heap now (the allocator's own count).
std::size_t HeapInUse();

}  // namespace zr::bench
