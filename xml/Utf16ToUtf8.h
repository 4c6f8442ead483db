// The UTF-16 to UTF-8 encoder's forms, for the library's own tests and
// fuzz targets: EncodeUtf8FromUtf16 (Utf8Codec.h) runs the AVX2 form where
// the processor has AVX2 and the system saves its registers, else the SSE2
// form, else the plain one; each must give the plain form's bytes, count
// and refusal of a target too small (PlainEncodeUtf8FromUtf16).
#pragma once

#include <cstdint>

#include "SimdForms.h"
#include "XmlTypes.h"

namespace zr::xml {

#ifdef ZR_XML_SIMD_SSE2
std::int32_t EncodeUtf8FromUtf16Sse2(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity);
#endif
#ifdef ZR_XML_SIMD_AVX2
// Built for AVX2 (Utf16ToUtf8Avx2.cpp): to be called only where CpuHasAvx2().
std::int32_t EncodeUtf8FromUtf16Avx2(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity);
#endif

}  // namespace zr::xml
