// UTF-8 to UTF-16 with AVX2: runs of ASCII 32 bytes a step, everything else
// as the SSE2 form. Built for AVX2 (GCC and clang: -mavx2; MSVC takes the
// intrinsics as they are) and called only where CpuHasAvx2() holds; 32-bit
// MinGW builds the file with stack realignment as well.
#include "Utf8ToUtf16.h"

#ifdef ZR_XML_SIMD_AVX2
#include <immintrin.h>

#include "Utf8ToUtf16Blocks.h"

namespace zr::xml {

namespace {

// A type of its own, not a function: the call is made for every block, and
// inlined so.
struct AsciiAvx2 {
  std::int32_t operator()(const unsigned char* s, std::int32_t length, std::int32_t i, XmlChar* target,
                          std::int32_t capacity, std::int32_t& produced) const;
};

inline std::int32_t AsciiAvx2::operator()(const unsigned char* s, std::int32_t length, std::int32_t i, XmlChar* target,
                                          std::int32_t capacity, std::int32_t& produced) const {
  // Past a byte that is not ASCII (a run of CJK text) the SSE2 steps go on.
  while (length - i >= 32 && s[i] < 0x80 && (!target || capacity - produced >= 32)) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (_mm256_movemask_epi8(bytes) != 0) break;
    if (target) {
      XmlChar* out = target + produced;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
    }
    produced += 32;
    i += 32;
  }
  return i;
}

}  // namespace

std::int32_t DecodeUtf8ToUtf16Avx2(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity) {
  return DecodeWith(AsciiAvx2{}, source, length, target, capacity);
}

}  // namespace zr::xml
#endif
