/*
 * Turns text in one named encoding into another by resolving both names to code pages and picking
 * one route for the pair. Where UTF-32 is involved the four local loops do the work; the other
 * routes use WideToMultiByte and MultiByteToWide, with UTF-16 as the middle step between two byte
 * encodings. The local loops share one contract: without an output they count units and ignore the
 * capacity, with one they stop before the first character that does not fit whole. Convert
 * overwrites targetCount with its result, so a measuring call leaves the needed size there as the
 * next call's capacity.
 */
#include "Transcoder.h"

#include <vector>

#include "EncodingNames.h"
#include "TextPlatform.h"

namespace zr::xml {

namespace {

bool IsHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// An unpaired surrogate becomes "?" on its own; the unit after it is
// converted by itself.
std::int32_t Utf16ToUtf32(const XmlChar* s, std::int32_t n, std::uint32_t* out, std::int32_t capacity) {
  std::int32_t produced = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t c = s[i];
    // The bound is tested before s[i + 1] is read, so a high surrogate in the last place falls to
    // the "?" branch.
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
      // Ten bits from each half: D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, plus 0x10000 =
      // 0x1F600.
      c = (((c & 0x3FF) << 10) | (s[i + 1] & 0x3FFu)) + 0x10000;
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = u'?';
    }
    if (out) {
      if (produced >= capacity) break;
      out[produced] = c;
    }
    ++produced;
  }
  return produced;
}

std::int32_t Utf32ToUtf16(const std::uint32_t* s, std::int32_t n, XmlChar* out, std::int32_t capacity) {
  std::int32_t produced = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t c = s[i];
    if (c > 0x10FFFF) c = u'?';  // beyond Unicode: no surrogate pair can hold it
    const int units = c > 0xFFFF ? 2 : 1;
    if (out) {
      // Tested for the whole character before either write, so a pair is never split: two pairs
      // into a capacity of 3 give 2 units.
      if (produced + units > capacity) break;
      if (units == 2) {
        // 0x1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D. The subtraction
        // leaves the low ten bits alone, so the second half takes them from c directly.
        out[produced] = static_cast<XmlChar>(0xD800 | (((c - 0x10000) >> 10) & 0x3FF));
        out[produced + 1] = static_cast<XmlChar>(0xDC00 | (c & 0x3FF));
      } else {
        out[produced] = static_cast<XmlChar>(c);
      }
    }
    produced += units;
  }
  return produced;
}

std::int32_t Utf32ToUtf8(const std::uint32_t* s, std::int32_t n, unsigned char* out, std::int32_t capacity) {
  std::int32_t produced = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t c = s[i];
    // The cap also keeps the 4-byte lead below within F0 to F4.
    if (c > 0x10FFFF) c = u'?';
    const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c <= 0xFFFF ? 3 : 4;
    if (out) {
      if (produced + bytes > capacity) break;
      unsigned char* p = out + produced;
      switch (bytes) {
        case 1: p[0] = static_cast<unsigned char>(c); break;
        case 2: p[0] = static_cast<unsigned char>(0xC0 | (c >> 6)); p[1] = static_cast<unsigned char>(0x80 | (c & 0x3F)); break;
        case 3:
          // 0x20AC becomes E2 82 AC: its top 4 bits, then 6 and 6.
          p[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
          p[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
          p[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
          break;
        default:
          p[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
          p[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
          p[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
          p[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      }
    }
    produced += bytes;
  }
  return produced;
}

// Lenient: overlong forms and surrogate code points pass; a malformed
// sequence gives "?". Every read is checked against the end.
std::int32_t Utf8ToUtf32(const unsigned char* s, std::int32_t n, std::uint32_t* out, std::int32_t capacity) {
  std::int32_t produced = 0;
  for (std::int32_t i = 0; i < n;) {
    const unsigned char b = s[i++];
    std::uint32_t c = b;
    if (b >= 0x80) {
      int more;
      if ((b & 0x20) == 0) { more = 1; c = b & 0x1F; }
      else if ((b & 0xF0) == 0xE0) { more = 2; c = b & 0x0F; }
      else if ((b & 0xF8) == 0xF0) { more = 3; c = b & 0x07; }
      else { more = -1; }
      if (more < 0) {
        c = u'?';
      } else {
        for (; more > 0; --more) {
          // A byte below 0x80 is left unread and decoded next by itself: E2 82 41 gives "?" and
          // then "A".
          if (i >= n || (s[i] & 0x80) == 0) break;
          c = (c << 6) | (s[i++] & 0x3Fu);
        }
        // Still above zero only if the loop stopped early; the bits gathered are dropped and the
        // whole broken sequence counts as one character.
        if (more > 0) c = u'?';
      }
    }
    if (out) {
      if (produced >= capacity) break;
      out[produced] = c;
    }
    ++produced;
  }
  return produced;
}

}  // namespace

int CodeUnitBytes(std::int32_t codePage) {
  if (codePage == kUtf16CodePage) return 2;
  if (codePage == kUtf32CodePage) return 4;
  return 1;
}

std::int32_t TranscoderCodePage(const XmlString& name) {
  const std::int32_t codePage = CodePageFromName(name);
  return codePage == -1 ? 0 : codePage;
}

std::int32_t Transcoder::Convert(void* target, const XmlString* newToEncoding) {
  // The new name is stored, so later calls without one keep using it.
  if (newToEncoding) toEncoding = *newToEncoding;
  const std::int32_t to = TranscoderCodePage(toEncoding);
  const std::int32_t from = TranscoderCodePage(fromEncoding);
  loss = 0;
  // The true capacity: a null target only measures.
  const std::int32_t capacity = target ? targetCount : 0;
  std::int32_t produced = 0;
  bool lost = false;
  // With no flag passed, loss stays 0 for such a target.
  bool* lossFlag = NeedsZeroFlags(to) ? nullptr : &lost;

  // A pair that no branch takes, such as UTF-32 to UTF-32, leaves the target untouched and returns
  // 0.
  if (from == kUtf16CodePage && to != kUtf32CodePage) {
    produced = WideToMultiByte(to, static_cast<const XmlChar*>(source), sourceLength, static_cast<char*>(target),
                               capacity, lossFlag);
  } else if (from == kUtf16CodePage && to == kUtf32CodePage) {
    produced = Utf16ToUtf32(static_cast<const XmlChar*>(source), sourceLength, static_cast<std::uint32_t*>(target), capacity);
  } else if (from == kUtf32CodePage && to == kUtf8CodePage) {
    produced = Utf32ToUtf8(static_cast<const std::uint32_t*>(source), sourceLength, static_cast<unsigned char*>(target), capacity);
  } else if (from == kUtf32CodePage && to == kUtf16CodePage) {
    produced = Utf32ToUtf16(static_cast<const std::uint32_t*>(source), sourceLength, static_cast<XmlChar*>(target), capacity);
  } else if (from == kUtf8CodePage && to == kUtf32CodePage) {
    produced = Utf8ToUtf32(static_cast<const unsigned char*>(source), sourceLength, static_cast<std::uint32_t*>(target), capacity);
  } else if (from != kUtf32CodePage && to == kUtf16CodePage) {
    produced = MultiByteToWide(from, static_cast<const char*>(source), sourceLength, static_cast<XmlChar*>(target), capacity);
  } else if (from != kUtf32CodePage && to != kUtf32CodePage) {
    // Room for one UTF-16 unit per source byte; UTF-8 never needs more, as its 4-byte form gives
    // 2. The minimum of 1 keeps a negative length from becoming a huge size.
    std::vector<XmlChar> wide(static_cast<std::size_t>(sourceLength > 0 ? sourceLength : 1));
    // This step converts for real even when only measuring, because the second step needs the
    // UTF-16 text to count from.
    const std::int32_t units =
        MultiByteToWide(from, static_cast<const char*>(source), sourceLength, wide.data(), sourceLength);
    produced = WideToMultiByte(to, wide.data(), units, static_cast<char*>(target), capacity, lossFlag);
  }
  // Only WideToMultiByte can set the flag; a "?" put in by the local loops is not reported as
  // loss.
  loss = lost ? 1 : 0;
  targetCount = produced;
  return produced;
}

}  // namespace zr::xml
