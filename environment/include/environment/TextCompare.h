// Comparing names and paths as Windows does: ordinal, without regard to case
// (the file system's own upper-case table, no locale rules).
#pragma once

#include <windows.h>

#include <string>

namespace zr {

inline bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace zr
