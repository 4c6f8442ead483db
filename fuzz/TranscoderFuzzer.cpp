// The transcoder's own routines on arbitrary input: UTF-8 (lenient decoder),
// UTF-16 with any surrogates, and arbitrary 32-bit code points, each
// measured and then converted into a buffer of exactly the measured size.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Transcoder.h"

namespace {

template <typename Unit>
void RoundOnce(const void* source, std::int32_t length, const char16_t* from, const char16_t* to) {
  using namespace zr::xml;
  Transcoder t;
  t.fromEncoding = from;
  t.toEncoding = to;
  t.source = source;
  t.sourceLength = length;
  const std::int32_t needed = t.Convert(nullptr);
  if (needed < 0) std::abort();
  std::vector<Unit> out(static_cast<std::size_t>(needed));
  t.targetCount = needed;
  if (needed > 0 && t.Convert(out.data()) != needed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exact-size copies: a read past the input is a read past an allocation.
  std::vector<char> bytes(data, data + size);
  RoundOnce<std::uint32_t>(bytes.data(), static_cast<std::int32_t>(bytes.size()), u"UTF-8", u"UTF-32");
  RoundOnce<char16_t>(bytes.data(), static_cast<std::int32_t>(bytes.size()), u"UTF-8", u"UTF-16");

  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  RoundOnce<std::uint32_t>(units.data(), static_cast<std::int32_t>(units.size()), u"UTF-16", u"UTF-32");
  RoundOnce<char>(units.data(), static_cast<std::int32_t>(units.size()), u"UTF-16", u"UTF-8");

  std::vector<std::uint32_t> points(size / 4);
  if (!points.empty()) std::memcpy(points.data(), data, points.size() * 4);
  RoundOnce<char>(points.data(), static_cast<std::int32_t>(points.size()), u"UTF-32", u"UTF-8");
  RoundOnce<char16_t>(points.data(), static_cast<std::int32_t>(points.size()), u"UTF-32", u"UTF-16");
  return 0;
}
