// UTF-8 routines: the plain forms, one character at a time, which the fast
// forms the library calls (Utf16ToUtf8*.cpp, Utf8ToUtf16*.cpp) must match
// unit for unit and in refusing a target too small.
#include "Utf8Codec.h"

#include "Utf8ToUtf16Blocks.h"

namespace zr::xml {

namespace {

int Utf8Length(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void PutUtf8(std::uint32_t c, char* out) {
  const int n = Utf8Length(c);
  if (n == 1) {
    out[0] = static_cast<char>(c);
    return;
  }
  static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (int i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLead[n] | c);
}

// One character of UTF-16 at i: its code point (U+FFFD for an unpaired
// surrogate), i moved past it.
inline std::uint32_t NextUtf16(const XmlChar* source, std::int32_t length, std::int32_t& i) {
  std::uint32_t c = source[i++];
  if (c >= 0xD800 && c <= 0xDFFF) {
    if (c <= 0xDBFF && i < length && source[i] >= 0xDC00 && source[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (source[i++] - 0xDC00u);
    } else {
      c = 0xFFFD;
    }
  }
  return c;
}

}  // namespace

int WellFormedUtf8Length(const unsigned char* s, std::int64_t available) {
  if (available <= 0) return 0;
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  int n;
  std::uint32_t c;
  if (b >= 0xC2 && b <= 0xDF) { n = 2; c = b & 0x1F; }
  else if (b >= 0xE0 && b <= 0xEF) { n = 3; c = b & 0x0F; }
  else if (b >= 0xF0 && b <= 0xF4) { n = 4; c = b & 0x07; }
  else return 0;
  if (available < n) return 0;
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

std::int32_t PlainEncodeUtf8FromUtf16(const XmlChar* source, std::int32_t length, char* target, std::int32_t capacity) {
  std::int32_t produced = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::uint32_t c = NextUtf16(source, length, i);
    const int n = Utf8Length(c);
    if (target) {
      if (produced + n > capacity) return 0;  // as the platform does: no partial result
      PutUtf8(c, target + produced);
    }
    produced += n;
  }
  return produced;
}

std::int32_t PlainDecodeUtf8ToUtf16(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  std::int32_t produced = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::uint32_t c = NextUtf8(s, length, i);
    if (target) {
      if (!PutUtf16(c, target, capacity, produced)) return 0;
    } else {
      produced += c >= 0x10000 ? 2 : 1;
    }
  }
  return produced;
}

}  // namespace zr::xml
