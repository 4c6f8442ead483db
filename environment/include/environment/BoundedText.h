// Copy and append into caller-owned fixed wide buffers. The buffer size is a
// contract with the caller: these either fit the whole text with its
// terminator or leave the buffer as it was and report false.
#pragma once

#include <cstddef>
#include <cwchar>

namespace zr {

constexpr std::size_t kPathChars = 260;  // MAX_PATH, terminator included

// Length of a text stored in a buffer of `capacity` units; capacity when the
// buffer holds no terminator.
inline std::size_t BoundedLength(const wchar_t* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n] != L'\0') ++n;
  return n;
}

inline bool CopyText(wchar_t* dest, std::size_t capacity, const wchar_t* source) {
  const std::size_t n = std::wcslen(source);
  if (n >= capacity) return false;
  std::wmemcpy(dest, source, n + 1);
  return true;
}

inline bool AppendText(wchar_t* dest, std::size_t capacity, const wchar_t* source) {
  const std::size_t have = BoundedLength(dest, capacity);
  const std::size_t add = std::wcslen(source);
  if (have >= capacity || add >= capacity - have) return false;
  std::wmemcpy(dest + have, source, add + 1);
  return true;
}

template <std::size_t N>
bool CopyText(wchar_t (&dest)[N], const wchar_t* source) {
  return CopyText(dest, N, source);
}

template <std::size_t N>
bool AppendText(wchar_t (&dest)[N], const wchar_t* source) {
  return AppendText(dest, N, source);
}

}  // namespace zr
