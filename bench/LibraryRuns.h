// The library's side of each benchmark row, through its public operations
// only, the way the module and its tests call them.
#pragma once

#include <cstdint>
#include <string>

#include "XmlTypes.h"

namespace zr::bench {

// UTF-8 bytes to UTF-16 with the library's own routine (setup, not timed).
std::u16string Utf16Of(const std::string& utf8);

// AssignText of a text already in UTF-16; elements indexed. With `held`,
// the heap bytes of the index alone (the document's allocations less its
// text buffer).
std::uint64_t LibraryIndex(const std::u16string& text, std::size_t* held = nullptr);
// Decode (Transcoder, measure and convert, as reading runs it) and index.
std::uint64_t LibraryLoadMemory(const std::string& utf8);
// LoadTextFile.
std::uint64_t LibraryLoadFile(const std::string& path);
// The audit writer's pattern: declaration, root, enter, n elements with a
// value; saved with SaveTextFile to `save` unless empty.
std::uint64_t LibraryBuild(std::size_t n, const std::u16string& value, const std::string& save);

// The transcoder as saving (UTF-16 to UTF-8) and reading (UTF-8 to UTF-16)
// run it: one pass into a buffer of the largest size needed; units produced.
std::size_t LibraryUtf16ToUtf8(const std::u16string& in, std::string& out);
std::size_t LibraryUtf8ToUtf16(const std::string& in, std::u16string& out);

}  // namespace zr::bench
