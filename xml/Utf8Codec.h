// The library's own UTF-8 routines: the strict form the portable platform
// backend uses in place of the platform's code page 65001, and the lenient
// decoder of the UTF-8 to UTF-32 conversion. Neither reads outside its input.
#pragma once

#include <cstdint>

#include "XmlTypes.h"

namespace zr::xml {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. Null target counts.
std::int32_t EncodeUtf8FromUtf16(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity);

// UTF-8 to UTF-16; each malformed sequence, overlong form or surrogate code
// point becomes U+FFFD. Null target counts.
std::int32_t DecodeUtf8ToUtf16(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity);

// The same conversions one character at a time: the reference the fast
// forms above must match unit for unit (and in refusing a target too small).
std::int32_t PlainEncodeUtf8FromUtf16(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity);
std::int32_t PlainDecodeUtf8ToUtf16(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity);

// Length of the well-formed UTF-8 sequence at `source`, or 0.
int WellFormedUtf8Length(const unsigned char* source, std::int64_t available);

}  // namespace zr::xml
