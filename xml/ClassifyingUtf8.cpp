// The classifying UTF-8 decoder: ASCII 64 bytes at a time (widened and
// classified from the same registers), 16 at a time, and the ASCII head of
// a block before its first other byte; every other character one at a
// time, strictly checked. The plain form checks and decodes each character
// by itself and classifies each unit by UnitClass.
#include "ClassifyingUtf8.h"

#include "TextSearch.h"
#include "Utf8Codec.h"

#ifdef ZR_XML_MASKS_SSE2
#include "MaskKernelsSse2.h"
#endif

namespace zr::xml {

namespace {

// One character of at least two bytes at s (available bytes from there):
// its code point and length, or length 0 when it is not well formed.
inline std::uint32_t DecodeLonger(const unsigned char* s, std::int32_t available, int& length) {
  const unsigned b = s[0];
  if (b >= 0xC2 && b <= 0xDF && available >= 2 && (s[1] & 0xC0) == 0x80) {
    length = 2;
    return ((b & 0x1Fu) << 6) | (s[1] & 0x3Fu);
  }
  if ((b & 0xF0) == 0xE0 && available >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    const std::uint32_t c = ((b & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    length = c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? 3 : 0;
    return c;
  }
  if (b >= 0xF0 && WellFormedUtf8Length(s, available) == 4) {
    length = 4;
    return ((b & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
  }
  length = 0;
  return 0;
}

// Writes a code point of U+0080 and up (no mask bits: the caller pushes
// them for a whole run); false when it does not fit.
inline bool PutLonger(std::uint32_t c, XmlChar* target, std::int32_t capacity, std::int32_t& produced) {
  if (c >= 0x10000) {
    if (capacity - produced < 2) return false;
    target[produced] = static_cast<XmlChar>(0xD800 + ((c - 0x10000) >> 10));
    target[produced + 1] = static_cast<XmlChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
    produced += 2;
    return true;
  }
  if (capacity - produced < 1) return false;
  target[produced++] = static_cast<XmlChar>(c);
  return true;
}

#ifdef ZR_XML_MASKS_SSE2
inline void StoreWidened(__m128i bytes, XmlChar* out) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
}
inline __m128i LoadBytes(const unsigned char* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }
#endif

}  // namespace

std::int32_t DecodeUtf8Classifying(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity,
                                   MaskAccumulator& masks) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  std::int32_t produced = 0;
  std::int32_t i = 0;
  while (i < length) {
#ifdef ZR_XML_MASKS_SSE2
    if (length - i >= 64 && capacity - produced >= 64) {
      const __m128i v0 = LoadBytes(s + i), v1 = LoadBytes(s + i + 16), v2 = LoadBytes(s + i + 32), v3 = LoadBytes(s + i + 48);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) {
        XmlChar* out = target + produced;
        StoreWidened(v0, out);
        StoreWidened(v1, out + 16);
        StoreWidened(v2, out + 32);
        StoreWidened(v3, out + 48);
        const MaskBits16 a = ClassifyBytes16(v0), b = ClassifyBytes16(v1), c = ClassifyBytes16(v2), d = ClassifyBytes16(v3);
        const auto join = [](unsigned w, unsigned x, unsigned y, unsigned z) {
          return static_cast<std::uint64_t>(w) | (static_cast<std::uint64_t>(x) << 16) | (static_cast<std::uint64_t>(y) << 32) |
                 (static_cast<std::uint64_t>(z) << 48);
        };
        masks.push(64, join(a.lt, b.lt, c.lt, d.lt), join(a.gtq, b.gtq, c.gtq, d.gtq), join(a.ne, b.ne, c.ne, d.ne),
                   join(a.eqa, b.eqa, c.eqa, d.eqa));
        produced += 64;
        i += 64;
        continue;
      }
    }
    if (length - i >= 16 && capacity - produced >= 16) {
      const __m128i v = LoadBytes(s + i);
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
      // The ASCII before the first other byte (all 16 when there is none)
      // goes at once; the block's other units are overwritten next.
      const unsigned ascii = high == 0 ? 16u : static_cast<unsigned>(detail::LowestBit(high));
      if (ascii > 0) {
        StoreWidened(v, target + produced);
        const MaskBits16 bits = ClassifyBytes16(v);
        const unsigned keep = (1u << ascii) - 1u;
        masks.push(ascii, bits.lt & keep, bits.gtq & keep, bits.ne & keep, bits.eqa & keep);
        produced += static_cast<std::int32_t>(ascii);
        i += static_cast<std::int32_t>(ascii);
        if (ascii == 16) continue;
      }
    }
#endif
    const unsigned b = s[i];
    if (b < 0x80) {
      if (produced >= capacity) return -1;
      target[produced++] = static_cast<XmlChar>(b);
      masks.pushAscii(b);
      ++i;
      continue;
    }
    // A run of longer characters (a word of CJK text) one after another,
    // without going back to the blocks between them; their units carry no
    // bits.
    const std::int32_t runStart = produced;
    do {
      int n = 0;
      const std::uint32_t c = DecodeLonger(s + i, length - i, n);
      if (n == 0 || !PutLonger(c, target, capacity, produced)) return -1;
      i += n;
    } while (i < length && s[i] >= 0x80);
    masks.pushQuiet(static_cast<std::size_t>(produced - runStart));
  }
  return produced;
}

std::int32_t DecodeUtf8ClassifyingPlain(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity,
                                        MaskAccumulator& masks) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  std::int32_t produced = 0;
  for (std::int32_t i = 0; i < length;) {
    const int n = WellFormedUtf8Length(s + i, length - i);
    if (n == 0) return -1;
    std::uint32_t c = n == 1 ? s[i] : n == 2 ? (s[i] & 0x1Fu) : n == 3 ? (s[i] & 0x0Fu) : (s[i] & 0x07u);
    for (int k = 1; k < n; ++k) c = (c << 6) | (s[i + k] & 0x3Fu);
    i += n;
    const int units = c >= 0x10000 ? 2 : 1;
    if (capacity - produced < units) return -1;
    if (units == 2) {
      target[produced++] = static_cast<XmlChar>(0xD800 + ((c - 0x10000) >> 10));
      target[produced++] = static_cast<XmlChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      target[produced++] = static_cast<XmlChar>(c);
    }
    for (int u = 0; u < units; ++u) {
      const unsigned k = UnitClass(target[produced - units + u]);
      masks.push(1, k & 1u, (k >> 1) & 1u, (k >> 2) & 1u, (k >> 3) & 1u);
    }
  }
  return produced;
}

ClassifiedText::ClassifiedText(std::size_t maxUnits)
    : maxUnits_(maxUnits), blocks_(new MaskBlock[maxUnits / kMaskBlockUnits + 1]), masks_(blocks_.get()) {}

std::int32_t ClassifiedText::decode(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity,
                                    std::size_t unitsBefore) {
  // UTF-8 gives at most a unit a byte: the masks' room is checked before.
  if (!valid_ || unitsBefore != static_cast<std::size_t>(masks_.units()) ||
      unitsBefore + static_cast<std::size_t>(length) > maxUnits_) {
    valid_ = false;
    return -1;
  }
  const std::int32_t produced = DecodeUtf8Classifying(source, length, target, capacity, masks_);
  if (produced < 0) valid_ = false;
  return produced;
}

const MaskBlock* ClassifiedText::finish(std::size_t units) {
  if (!valid_ || units != static_cast<std::size_t>(masks_.units())) return nullptr;
  masks_.finish();
  return blocks_.get();
}

}  // namespace zr::xml
