// The plain one-pass conversions the library's transcoding is compared
// with: one loop, one unit at a time, measuring and converting together
// into a buffer sized for the worst case. Lenient the same way (an
// unpaired surrogate or a malformed sequence becomes U+FFFD).
#pragma once

#include <cstdint>
#include <string>

namespace zr::bench {

inline std::size_t PlainUtf16ToUtf8(const std::u16string& in, std::string& out) {
  out.resize(in.size() * 3);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::size_t k = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      o[k++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      o[k++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      o[k++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      o[k++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      o[k++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[k++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      o[k++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      o[k++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      o[k++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[k++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(k);
  return k;
}

inline std::size_t PlainUtf8ToUtf16(const std::string& in, std::u16string& out) {
  out.resize(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t k = 0;
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    std::uint32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD; else len = 3;
    } else if (b >= 0xF0 && b <= 0xF4 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
               (s[i + 3] & 0xC0) == 0x80) {
      c = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD; else len = 4;
    }
    i += len;
    if (c >= 0x10000) {
      out[k++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[k++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[k++] = static_cast<char16_t>(c);
    }
  }
  out.resize(k);
  return k;
}

}  // namespace zr::bench
