// The plain one-pass conversions the library's transcoding is compared
// with: the fastest loop written in plain scalar C++ (no intrinsics, no call
// per unit, built -O2 like the rest): pointers held in locals so that the
// byte stores cannot make the compiler reload them, the common widths tested
// first, and after an ASCII unit the ASCII that follows taken four units at
// a time while it lasts. Measuring and converting together into the
// caller's buffer, sized for the worst case (3 bytes a unit; a unit a byte)
// and touched before: the conversion alone, nothing filled first. Lenient the same way as the library (an unpaired
// surrogate or a malformed sequence becomes U+FFFD).
#pragma once

#include <cstdint>
#include <string>

namespace zr::bench {

inline std::size_t PlainUtf16ToUtf8(const std::u16string& in, char* out) {
  const char16_t* s = in.data();
  const char16_t* const end = s + in.size();
  auto* o = reinterpret_cast<unsigned char*>(out);
  auto* const first = o;
  while (s < end) {
    std::uint32_t c = *s++;
    if (c < 0x80) {
      *o++ = static_cast<unsigned char>(c);
      while (end - s >= 4 && (s[0] | s[1] | s[2] | s[3]) < 0x80) {
        o[0] = static_cast<unsigned char>(s[0]);
        o[1] = static_cast<unsigned char>(s[1]);
        o[2] = static_cast<unsigned char>(s[2]);
        o[3] = static_cast<unsigned char>(s[3]);
        o += 4;
        s += 4;
      }
      continue;
    }
    if (c < 0x800) {
      o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      o += 2;
      continue;
    }
    if (c - 0xD800u < 0x800u) {
      if (c < 0xDC00 && s < end && *s - 0xDC00u < 0x400u) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00u);
        o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        o += 4;
        continue;
      }
      c = 0xFFFD;
    }
    o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    o += 3;
  }
  return static_cast<std::size_t>(o - first);
}

inline std::size_t PlainUtf8ToUtf16(const std::string& in, char16_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = s + in.size();
  char16_t* o = out;
  char16_t* const first = o;
  while (s < end) {
    const std::uint32_t b = *s;
    if (b < 0x80) {
      *o++ = static_cast<char16_t>(b);
      ++s;
      while (end - s >= 4 && ((s[0] | s[1] | s[2] | s[3]) & 0x80) == 0) {
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
        o[3] = s[3];
        o += 4;
        s += 4;
      }
      continue;
    }
    const auto left = static_cast<std::size_t>(end - s);
    std::uint32_t c = 0xFFFD;
    std::size_t length = 1;
    if (b >= 0xE0 && b <= 0xEF) {
      if (left >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        const std::uint32_t v = ((b & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
          c = v;
          length = 3;
        }
      }
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (left >= 2 && (s[1] & 0xC0) == 0x80) {
        c = ((b & 0x1Fu) << 6) | (s[1] & 0x3Fu);
        length = 2;
      }
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (left >= 4 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80) {
        const std::uint32_t v = ((b & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
        if (v >= 0x10000 && v <= 0x10FFFF) {
          o[0] = static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
          o[1] = static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
          o += 2;
          s += 4;
          continue;
        }
      }
    }
    *o++ = static_cast<char16_t>(c);
    s += length;
  }
  return static_cast<std::size_t>(o - first);
}

// The forms that size a string first, for a harness of an earlier commit
// (scripts/bench.sh builds the library before with its own harness and
// these loops where the present harness does not compile against it); the
// fill of the resize is then in that harness's timed step, as it was.
inline std::size_t PlainUtf16ToUtf8(const std::u16string& in, std::string& out) {
  out.resize(in.size() * 3);
  out.resize(PlainUtf16ToUtf8(in, out.data()));
  return out.size();
}

inline std::size_t PlainUtf8ToUtf16(const std::string& in, std::u16string& out) {
  out.resize(in.size());
  out.resize(PlainUtf8ToUtf16(in, out.data()));
  return out.size();
}

}  // namespace zr::bench
