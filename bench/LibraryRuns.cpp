#include "LibraryRuns.h"

#include <memory>

#include "PeerParsers.h"
#include "TextFile.h"
#include "Transcoder.h"
#include "Utf8Codec.h"
#include "XmlDoc.h"

namespace zr::bench {

namespace {

xml::XmlString Name(const std::string& path) { return xml::XmlString(path.begin(), path.end()); }

// One conversion as the transcoder's callers set it up; units produced.
std::int32_t Convert(const xml::XmlChar* from, const xml::XmlChar* to, const void* source, std::size_t length,
                     void* target, std::size_t capacity) {
  xml::Transcoder t;
  t.fromEncoding = from;
  t.toEncoding = to;
  t.source = source;
  t.sourceLength = static_cast<std::int32_t>(length);
  t.targetCount = static_cast<std::int32_t>(capacity);
  return t.Convert(target);
}

}  // namespace

std::u16string Utf16Of(const std::string& utf8) {
  const auto n = static_cast<std::int32_t>(utf8.size());
  std::u16string out(static_cast<std::size_t>(xml::DecodeUtf8ToUtf16(utf8.data(), n, nullptr, 0)), u'\0');
  xml::DecodeUtf8ToUtf16(utf8.data(), n, out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

std::uint64_t LibraryIndex(const std::u16string& text, std::size_t* held) {
  const std::size_t before = held ? HeapInUse() : 0;
  xml::XmlDoc doc;
  doc.AssignText(text);
  if (held) *held = HeapInUse() - before - doc.text.capacity() * sizeof(xml::XmlChar);
  return static_cast<std::uint64_t>(doc.nextFree - 1);
}

// As LoadTextFile reads: the bytes decode into a buffer of a unit a byte,
// the units are copied into the text, and the text is handed over.
std::uint64_t LibraryLoadMemory(const std::string& utf8) {
  const std::unique_ptr<xml::XmlChar[]> decoded(new xml::XmlChar[utf8.size() + 1]);
  const std::int32_t units = Convert(u"UTF-8", u"UTF-16", utf8.data(), utf8.size(), decoded.get(), utf8.size());
  std::u16string text;
  xml::ReserveText(text, utf8.size());
  text.append(decoded.get(), static_cast<std::size_t>(units));
  xml::XmlDoc doc;
  doc.AssignText(std::move(text));
  return static_cast<std::uint64_t>(doc.nextFree - 1);
}

std::uint64_t LibraryLoadFile(const std::string& path) {
  xml::XmlDoc doc;
  if (!xml::LoadTextFile(Name(path), doc)) return 0;
  return static_cast<std::uint64_t>(doc.nextFree - 1);
}

std::uint64_t LibraryBuild(std::size_t n, const std::u16string& value, const std::string& save) {
  xml::XmlDoc doc;
  doc.AssignText(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  doc.InsertElement(u"Records", nullptr, 0);
  doc.EnterElement();
  const xml::XmlString name = u"Field";
  for (std::size_t i = 0; i < n; ++i) doc.InsertElement(name, value.c_str(), 0);
  doc.LeaveElement();
  if (!save.empty()) {
    xml::XmlString result;
    std::int32_t flags = doc.docFlags;
    if (!xml::SaveTextFile(Name(save), doc.text, &result, &flags)) return 0;
  }
  return static_cast<std::uint64_t>(doc.nextFree - 2);
}


// Saving and reading convert UTF-8 in one pass into a buffer of the
// largest size the text can need (3 bytes a unit; a unit a byte).
std::size_t LibraryUtf16ToUtf8(const std::u16string& in, std::string& out) {
  out.resize(in.size() * 3);
  out.resize(static_cast<std::size_t>(Convert(u"UTF-16", u"UTF-8", in.data(), in.size(), out.data(), out.size())));
  return out.size();
}

std::size_t LibraryUtf8ToUtf16(const std::string& in, std::u16string& out) {
  out.resize(in.size());
  out.resize(static_cast<std::size_t>(Convert(u"UTF-8", u"UTF-16", in.data(), in.size(), out.data(), out.size())));
  return out.size();
}

}  // namespace zr::bench
