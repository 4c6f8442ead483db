// Aborts with what differs when two documents do not hold the same text and
// index (IndexDifference), for the fuzz targets that hold a fast form of
// indexing or loading to its plain twin.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "IndexInvariants.h"
#include "XmlDoc.h"

namespace zr::xml::fuzz {

inline void Differ(const char* what, const char* field, long at) {
  std::fprintf(stderr, "%s: fast and plain differ in %s (%ld)\n", what, field, at);
  std::abort();
}

inline void RequireSameIndex(const char* what, const XmlDoc& a, bool verdictA, const XmlDoc& b, bool verdictB) {
  const std::string difference = test::IndexDifference(a, verdictA, b, verdictB);
  if (!difference.empty()) Differ(what, difference.c_str(), 0);
}

}  // namespace zr::xml::fuzz
