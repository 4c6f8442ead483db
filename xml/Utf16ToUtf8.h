// The UTF-16 to UTF-8 encoder's forms, for the library's own tests and
// fuzz targets: EncodeUtf8FromUtf16 (Utf8Codec.h) runs the AVX2 form where
// the processor has AVX2 and the system saves its registers, else the SSE2
// form, else the plain one; each must give the plain form's bytes, count
// and refusal of a target too small (PlainEncodeUtf8FromUtf16).
#pragma once

#include <cstdint>

#include "XmlTypes.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ZR_XML_ENCODER_SSE2 1
// The AVX2 form may keep 32-byte values on the stack. GCC for 64-bit
// Windows cannot align its stack for them (its unwinding prologues cannot
// realign), so there the encoder keeps to SSE2; 32-bit MinGW, clang, MSVC
// and the Linux compilers can.
#if !(defined(__GNUC__) && !defined(__clang__) && defined(_WIN64))
#define ZR_XML_ENCODER_AVX2 1
#endif
#endif

namespace zr::xml {

#ifdef ZR_XML_ENCODER_SSE2
std::int32_t EncodeUtf8FromUtf16Sse2(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity);
#endif
#ifdef ZR_XML_ENCODER_AVX2
// Built for AVX2 (Utf16ToUtf8Avx2.cpp): to be called only where CpuHasAvx2().
std::int32_t EncodeUtf8FromUtf16Avx2(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity);
#endif

}  // namespace zr::xml
