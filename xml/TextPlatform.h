// The few things the XML library needs from the platform, behind one small
// interface: a Windows backend (the platform's own file opening, code-page
// conversions and error texts) and a portable one (own UTF-8 routines, iconv
// for the other code pages, the C library's error texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "XmlTypes.h"

namespace zr::xml {

// The platform's ANSI code page (GetACP on Windows).
std::int32_t AnsiCodePage();

// Opens a file by its UTF-16 name with a C library mode string ("rb", "wb",
// "ab"); null on failure, with the error code left for LastErrorCode.
std::FILE* OpenFileByName(const XmlString& name, const char* mode);

// 64-bit seek and tell, so files of 2 GiB and more are measured right.
// SeekFile is false and TellFile -1 on failure (an input that cannot seek,
// such as a pipe), with the error code left for LastErrorCode.
bool SeekFile(std::FILE* file, std::int64_t offset, int origin);
std::int64_t TellFile(std::FILE* file);

// The error code of the last failed platform call (GetLastError or errno).
std::int32_t LastErrorCode();

// The platform's message for an error code, at most 99 units; empty when
// the platform has none that fits.
XmlString ErrorMessage(std::int32_t code);

// Code-page conversions with flags 0. A null target measures. Code page 0 is
// the ANSI code page. `loss`, when given, is set when the default character
// replaced something the code page cannot hold. 0 when nothing could be
// converted (including code pages the platform cannot produce).
std::int32_t WideToMultiByte(std::int32_t codePage, const XmlChar* source, std::int32_t length, char* target,
                             std::int32_t capacity, bool* loss);
std::int32_t MultiByteToWide(std::int32_t codePage, const char* source, std::int32_t length, XmlChar* target,
                             std::int32_t capacity);

// Is `byte` the first of a two-byte character in the double-byte code page?
bool IsLeadByte(std::int32_t codePage, unsigned char byte);

// Asks for large pages behind a buffer that has not been written yet, where
// the platform grants them without privileges (Linux's transparent huge
// pages): one page fault per 2 MiB instead of per 4 KiB when it is first
// written. Only for a buffer of at least kLargeBufferBytes (there 4 MiB, two
// whole large pages and more): a growing text takes each larger buffer fresh,
// and below that size its faults cost little. From 32 MiB up the C library
// maps such a buffer on its own and unmaps it when it is freed; a smaller one
// may lie in the heap, where the advice stays with the large pages the buffer
// covered, memory the text held anyway. Advice only; elsewhere it does
// nothing, and the threshold is 32 MiB, where a text's growth changes its rule
// (ReserveText).
#if defined(__linux__)
inline constexpr std::size_t kLargeBufferBytes = std::size_t{4} << 20;
#else
inline constexpr std::size_t kLargeBufferBytes = std::size_t{32} << 20;
#endif
// From here a text grows by its callers' rule (half again) instead of doubling.
inline constexpr std::size_t kDoublingLimitBytes = std::size_t{32} << 20;
void AdviseLargeBuffer(void* data, std::size_t bytes);

}  // namespace zr::xml
