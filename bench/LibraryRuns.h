// The library's side of each benchmark row, through its public operations
// only, the way the module and its tests call them, as Jobs (BenchTiming.h)
// with the same setup and finish steps as the peers'.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BenchTiming.h"
#include "XmlTypes.h"

namespace zr::bench {

// UTF-8 bytes to UTF-16 with the library's own routine (setup, not timed).
std::u16string Utf16Of(const std::string& utf8);

// AssignText of a text already in UTF-16, handed over: setup copies it
// into a string of the document's type (as the in-place peers get their
// mutable copy), the timed step moves it into the document and indexes.
std::unique_ptr<Job> LibraryIndex(const std::u16string& text);
// Decode and index from memory (LoadUtf8Text).
std::unique_ptr<Job> LibraryLoadMemory(const std::string& utf8);
// LoadTextFile.
std::unique_ptr<Job> LibraryLoadFile(const std::string& path);
// The audit writer's pattern, `repeats` documents: declaration, root,
// enter, n elements with a value.
std::unique_ptr<Job> LibraryBuild(std::size_t n, std::size_t repeats, const std::u16string& value);
// SaveTextFile of such a document of n elements, built in setup.
std::unique_ptr<Job> LibrarySave(std::size_t n, const std::u16string& value, const std::string& file);

// The transcoder as saving (UTF-16 to UTF-8) and reading (UTF-8 to UTF-16)
// run it: one pass into the caller's buffer of the largest size needed (3
// bytes a unit; a unit a byte), touched before it is timed; units produced.
std::size_t LibraryUtf16ToUtf8(const std::u16string& in, char* out, std::size_t capacity);
std::size_t LibraryUtf8ToUtf16(const std::string& in, char16_t* out, std::size_t capacity);
// For a profiler: UTF-16 to UTF-8 of the ASCII-heavy or CJK-heavy text of
// the transcoding rows, as LibraryUtf16ToUtf8 runs it.
std::unique_ptr<Job> LibraryEncode(bool asciiHeavy);

}  // namespace zr::bench
