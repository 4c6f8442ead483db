// Holds each fast path of the library to the plain routine it stands for:
// on arbitrary input the UTF-8 conversions must give the same units, the
// same count and the same refusal of a target too small, and the scanner's
// searches the same offset from every start, and an element inserted with
// a string value the same text as with its pointer (read up to a NUL).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzText.h"
#include "TextSearch.h"
#include "Utf8Codec.h"
#include "XmlDoc.h"

namespace {

using namespace zr::xml;

void Fail(const char* what, std::int32_t capacity) {
  std::fprintf(stderr, "%s: fast and plain differ (capacity %d)\n", what, capacity);
  std::abort();
}

template <typename Unit, typename Source, typename Fast, typename Plain>
void Compare(const char* what, const Source* source, std::int32_t length, Fast fast, Plain plain) {
  const std::int32_t needed = plain(source, length, nullptr, 0);
  if (fast(source, length, nullptr, 0) != needed) Fail(what, 0);
  // Exact, one short, half (room running out part-way), none, and with room
  // to spare; the unit past the capacity is a guard that must stay as it is.
  for (const std::int32_t capacity : {needed, needed - 1, needed / 2, 0, needed + 7}) {
    if (capacity < 0) continue;
    std::vector<Unit> a(static_cast<std::size_t>(capacity) + 1, Unit(0x55)), b(a);
    const std::int32_t na = fast(source, length, a.data(), capacity);
    const std::int32_t nb = plain(source, length, b.data(), capacity);
    if (na != nb) Fail(what, capacity);
    if (a[static_cast<std::size_t>(capacity)] != Unit(0x55)) Fail(what, capacity);
    for (std::int32_t i = 0; i < na; ++i) {
      if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) Fail(what, capacity);
    }
  }
}

// The scanner's searches from every start offset of the text.
void CompareSearches(const XmlString& text) {
  const XmlChar* t = text.data();
  const auto n = static_cast<std::int32_t>(text.size());
  const XmlChar one[] = {u'<'}, two[] = {u'>', u'='}, three[] = {u'>', u'"', u'\''};
  const XmlChar five[] = {u'<', u'>', u'&', u'\'', u'"'};
  const XmlChar nameEnds[] = {u' ', u'\t', u'\n', u'\r', u'/', u'>'};
  for (std::int32_t q = 0; q <= n; ++q) {
    if (FindUnit(t, q, n, u'<') != FindAnyPlain(t, q, n, one)) Fail("FindUnit", q);
    if (FindUnitFar(t, q, n, u'<') != FindAnyPlain(t, q, n, one)) Fail("FindUnitFar", q);
    if (FindUnit2(t, q, n, u'>', u'=') != FindAnyPlain(t, q, n, two)) Fail("FindUnit2", q);
    if (FindUnit3(t, q, n, u'>', u'"', u'\'') != FindAnyPlain(t, q, n, three)) Fail("FindUnit3", q);
    if (FindAnyOf(t, q, n, five) != FindAnyPlain(t, q, n, five)) Fail("FindAnyOf", q);
    if (FindNameEnd(t, q, n) != FindAnyPlain(t, q, n, nameEnds)) Fail("FindNameEnd", q);
    for (const bool stopAtLt : {false, true}) {
      if (FindTagEnd(t, q, n, stopAtLt) != FindTagEndPlain(t, q, n, stopAtLt)) Fail("FindTagEnd", q);
    }
  }
}

// The string form of InsertElement against its pointer form, for a value
// with NULs and markup characters anywhere, as element content and CDATA.
void CompareInsertions(const XmlString& value) {
  for (const std::int32_t options : {std::int32_t{0}, std::int32_t{AsCData}, std::int32_t{KeepEntityRefs}}) {
    XmlDoc a, b;
    for (XmlDoc* d : {&a, &b}) {
      d->AssignText(u"<?xml version=\"1.0\"?>\r\n");
      d->InsertElement(u"R", nullptr, 0);
      d->EnterElement();
    }
    const bool na = a.InsertElement(u"E", value, options);
    const bool nb = b.InsertElement(u"E", value.c_str(), options);
    if (na != nb || a.text != b.text || a.nextFree != b.nextFree) Fail("InsertElement", options);
    for (std::int32_t i = 0; i < a.nextFree; ++i) {
      const ElementEntry &x = a.elements[i], &y = b.elements[i];
      if (x.start != y.start || x.length != y.length || x.tagLengths != y.tagLengths || x.flags != y.flags) Fail("InsertElement", i);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes as UTF-8 (any byte at all) and as UTF-16 text (surrogates and
  // NULs included), at every offset of the first few so blocks fall anywhere.
  const auto* bytes = reinterpret_cast<const char*>(data);
  const XmlString text = zr::xml::fuzz::TextFromBytes(data, size);
  for (std::size_t skip = 0; skip < 3 && skip <= size; ++skip) {
    Compare<XmlChar>("UTF-8 to UTF-16", bytes + skip, static_cast<std::int32_t>(size - skip), DecodeUtf8ToUtf16,
                     PlainDecodeUtf8ToUtf16);
  }
  for (std::size_t skip = 0; skip < 3 && skip <= text.size(); ++skip) {
    Compare<char>("UTF-16 to UTF-8", text.data() + skip, static_cast<std::int32_t>(text.size() - skip),
                  EncodeUtf8FromUtf16, PlainEncodeUtf8FromUtf16);
  }
  CompareSearches(text);
  CompareInsertions(text);
  // The bytes again as tag-like text, each byte one of a few pieces of
  // markup, so that runs of quoted values long enough for the tag end's
  // block forms (and the ways they break off) come up often.
  static const char16_t* const kPieces[] = {u"a", u"bc", u" ", u"=\"", u"\"", u"='", u"'", u">", u"<", u"=", u"\n", u"/"};
  XmlString tagLike;
  for (std::size_t i = 0; i < size; ++i) tagLike += kPieces[data[i] % (sizeof kPieces / sizeof kPieces[0])];
  CompareSearches(tagLike);
  return 0;
}
