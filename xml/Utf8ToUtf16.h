// The UTF-8 to UTF-16 decoder's forms, for the library's own tests and fuzz
// targets: DecodeUtf8ToUtf16 (Utf8Codec.h) runs the AVX2 form where the
// processor has AVX2 and the system saves its registers, else the SSE2 form
// (without SSE2, the same steps one character at a time); each must give the
// plain form's units, count and refusal of a target too small
// (PlainDecodeUtf8ToUtf16).
#pragma once

#include <cstdint>

#include "SimdForms.h"
#include "XmlTypes.h"

namespace zr::xml {

std::int32_t DecodeUtf8ToUtf16Sse2(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity);
#ifdef ZR_XML_SIMD_AVX2
// Built for AVX2 (Utf8ToUtf16Avx2.cpp): to be called only where CpuHasAvx2().
std::int32_t DecodeUtf8ToUtf16Avx2(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity);
#endif

}  // namespace zr::xml
