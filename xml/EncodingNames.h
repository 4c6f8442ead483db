// Encoding names to Windows code page numbers, and the code-page rules that
// the text file reader and writer apply around the conversion calls.
#pragma once

#include <cstdint>

#include "XmlTypes.h"

namespace zr::xml {

inline constexpr std::int32_t kAnsiCodePage = 0;
inline constexpr std::int32_t kUtf16CodePage = 1200;
inline constexpr std::int32_t kUtf16BeCodePage = 1201;
inline constexpr std::int32_t kUtf8CodePage = 65001;
inline constexpr std::int32_t kUtf32CodePage = 65005;  // the library's own routines

// 0 for an empty name, -1 for a name not in the table.
std::int32_t CodePageFromName(const XmlString& name);

// UTF-16 and UTF-32 in either byte order: code pages that no byte-wise
// code-page conversion produces or reads.
bool IsWideUnicodeCodePage(std::int32_t codePage);

// Code pages whose conversions take flags 0 and no default-character report.
bool NeedsZeroFlags(std::int32_t codePage);

// The most bytes one character takes in the code page (1, 2 or 4), for
// moving a block end back so that no character is cut. Code page 0 is the
// platform's ANSI code page.
int MaxCharBytes(std::int32_t codePage);

}  // namespace zr::xml
