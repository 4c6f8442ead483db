/*
 * Turns an encoding name into a code page number by hashing it into a compiled-in table, and
 * answers from fixed lists how a code page must be converted. No state is kept between calls.
 */
#include "EncodingNames.h"

#include "TextPlatform.h"

namespace zr::xml {

namespace {

constexpr std::size_t kBuckets = 155;
// Each bucket is one string of records laid end to end: two digits of name length, five of code
// page, then the name in lower case. A NUL ends it.
const XmlChar* const EncodingNameTable[kBuckets] = {
#include "EncodingNameTable.inc"
};

// Checks nothing: the table must hold decimal digits at these places.
int Digits(const XmlChar* p, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (p[i] - u'0');
  return value;
}

}  // namespace

std::int32_t CodePageFromName(const XmlString& name) {
  if (name.empty()) return 0;
  if (name.compare(0, 6, u"UTF-32") == 0) return kUtf32CodePage;
  // A record gives its length in two digits, so no longer name can match.
  if (name.size() >= 100) return -1;
  XmlString lowered = name;
  unsigned sum = 0;
  for (XmlChar& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<XmlChar>(c + 32);
    sum += c;
  }
  // "UTF-8" is lowered and sums to 117+116+102+45+56 = 436, so bucket 436 % 155 = 126 is walked.
  for (const XmlChar* p = EncodingNameTable[sum % kBuckets]; *p != 0;) {
    const int length = Digits(p, 2);
    const int codePage = Digits(p + 2, 5);
    const XmlChar* entry = p + 7;
    if (static_cast<std::size_t>(length) == lowered.size() && lowered.compare(0, lowered.size(), entry, length) == 0) {
      return codePage;
    }
    p = entry + length;
  }
  return -1;
}

bool IsWideUnicodeCodePage(std::int32_t codePage) {
  return codePage == kUtf16CodePage || codePage == kUtf16BeCodePage || codePage == 12000 || codePage == 12001 ||
         codePage == kUtf32CodePage;
}

bool NeedsZeroFlags(std::int32_t codePage) {
  switch (codePage) {
    case 50220: case 50221: case 50222: case 50225: case 50227: case 50229:
    case 52936: case 54936: case 65000: case 65001:
      return true;
    default:
      return codePage >= 57002 && codePage <= 57011;
  }
}

int MaxCharBytes(std::int32_t codePage) {
  // Resolved first, since 0 itself would fall to the default.
  if (codePage == kAnsiCodePage) codePage = AnsiCodePage();
  switch (codePage) {
    case 54936:
      return 4;
    case 874: case 932: case 936: case 949: case 950: case 1361:
    case 10001: case 10002: case 10003: case 10008: case 10021:
    case 20000: case 20001: case 20002: case 20003: case 20004:
    case 20833: case 20932: case 20936: case 20949:
    case 50220: case 50221: case 50222: case 50225: case 50227:
    case 50930: case 50931: case 50933: case 50935: case 50937: case 50939:
    case 51932: case 51936: case 51949: case 52936:
      return 2;
    default:
      return 1;
  }
}

}  // namespace zr::xml
