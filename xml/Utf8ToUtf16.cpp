// UTF-8 to UTF-16, the form reading and the transcoder run (the portable
// platform backend's code page 65001): runs of ASCII 16 bytes at a time and
// runs of 3-byte sequences (CJK text) 8 characters at a time with SSE2, the
// plain character step for everything else (Utf8ToUtf16Blocks.h). The AVX2
// form (Utf8ToUtf16Avx2.cpp) takes ASCII 32 bytes a step and is chosen once,
// where the processor and the system allow it.
#include "Utf8ToUtf16.h"

#include "CpuFeatures.h"
#include "Utf8ToUtf16Blocks.h"

namespace zr::xml {

namespace {

// The SSE2 form's own 16-byte step takes the ASCII. (A type of its own, not
// a function: the call is made for every block, and inlined so.)
struct NoWiderAscii {
  std::int32_t operator()(const unsigned char*, std::int32_t, std::int32_t i, XmlChar*, std::int32_t, std::int32_t&) const {
    return i;
  }
};

}  // namespace

std::int32_t DecodeUtf8ToUtf16Sse2(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity) {
  return DecodeWith(NoWiderAscii{}, source, length, target, capacity);
}

std::int32_t DecodeUtf8ToUtf16(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity) {
#ifdef ZR_XML_SIMD_AVX2
  static const auto best = CpuHasAvx2() ? DecodeUtf8ToUtf16Avx2 : DecodeUtf8ToUtf16Sse2;
  return best(source, length, target, capacity);
#else
  return DecodeUtf8ToUtf16Sse2(source, length, target, capacity);
#endif
}

}  // namespace zr::xml
