// The audit document from records to a file and back, as the collector reads
// it: arbitrary records whose field names are XML names and whose values are
// any text an XML file can carry, built as the writer builds them, saved as
// UTF-8 and loaded again. The file must hold exactly the writer's layout, and
// the library must give back every record and field unchanged.
//
// Values keep to the characters of XML text (tab, LF, CR, U+0020 to U+D7FF,
// U+E000 to U+FFFD, U+10000 to U+10FFFF, surrogates only in pairs): NUL, the
// other C0 controls, U+FFFE and U+FFFF have no place in an XML document, and
// a lone surrogate has no UTF-8 form.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "AuditDocument.h"
#include "IndexInvariants.h"
#include "TextFile.h"
#include "WideText.h"
#include "XmlDoc.h"

namespace {

using zr::xml::XmlString;

// Letters from three scripts and one astral one, so that names take one to
// four UTF-8 bytes per character.
constexpr char32_t kNameStart[] = {U'A', U'Z', U'a', U'z', U'_', U':', U'\u00C9', U'\u03A9', U'\u4E2D', U'\U00010000'};
constexpr char32_t kNameRest[] = {U'0', U'9', U'-', U'.', U'\u00B7', U'e', U'R', U'\u62D4'};

void AppendUtf16(XmlString& out, char32_t c) {
  if (c >= 0x10000) {
    out += static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

XmlString ConsumeName(FuzzedDataProvider& in) {
  XmlString name;
  AppendUtf16(name, kNameStart[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNameStart) - 1)]);
  const std::size_t rest = in.ConsumeIntegralInRange<std::size_t>(0, 12);
  for (std::size_t i = 0; i < rest; ++i) {
    const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNameStart) + std::size(kNameRest) - 1);
    AppendUtf16(name, pick < std::size(kNameStart) ? kNameStart[pick] : kNameRest[pick - std::size(kNameStart)]);
  }
  return name;
}

// Mostly ASCII, so that markup characters and entity look-alikes come often;
// otherwise any code point, dropped when XML text cannot hold it.
XmlString ConsumeValue(FuzzedDataProvider& in) {
  XmlString value;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    const std::uint8_t kind = in.ConsumeIntegral<std::uint8_t>();
    char32_t c = 0;
    if (kind < 0xC0) {
      c = kind & 0x7F;
    } else if (kind < 0xF0) {
      c = in.ConsumeIntegral<std::uint16_t>();
    } else {
      c = 0x10000 + in.ConsumeIntegralInRange<std::uint32_t>(0, 0xFFFFF);
    }
    if (IsXmlChar(c)) AppendUtf16(value, c);
  }
  return value;
}

XmlString Escaped(const XmlString& value) {
  XmlString out;
  for (const char16_t c : value) {
    if (c == u'<') out += u"&lt;";
    else if (c == u'&') out += u"&amp;";
    else if (c == u'>') out += u"&gt;";
    else out += c;
  }
  return out;
}

// The file the collector is promised, written out from the records directly.
std::string ExpectedFile(const zr::AuditRecordList& records, const XmlString& recordName) {
  XmlString text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  if (records.empty()) {
    text += u"<Records></Records>\r\n";
  } else {
    text += u"<Records>\r\n";
    for (const auto& record : records) {
      text += u"<" + recordName + u">";
      if (!record->fields().empty()) text += u"\r\n";
      for (const auto& [name, value] : record->fields()) {
        const XmlString n = zr::ToXml(name);
        text += u"<" + n + u">" + Escaped(zr::ToXml(value)) + u"</" + n + u">\r\n";
      }
      text += u"</" + recordName + u">\r\n";
    }
    text += u"</Records>\r\n";
  }
  return zr::xml::test::Utf8(text);
}

XmlString Decoded(const XmlString& text) {
  static const std::pair<XmlString, char16_t> kEntities[] = {
      {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}};
  XmlString out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.compare(i, entity.size(), entity) == 0) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

XmlString Content(const zr::xml::XmlDoc& doc, std::int32_t element) {
  const zr::xml::ElementEntry& e = doc.elements[element];
  const std::int32_t from = e.start + e.startTagLength();
  const std::int32_t to = e.start + e.length - e.endTagLength();
  return to > from ? doc.text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)) : XmlString();
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "audit document round trip: %s\n", what);
  std::abort();
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof(block), f)) > 0;) bytes.append(block, n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const XmlString recordName = ConsumeName(in);
  zr::AuditRecordList records;
  const int recordCount = in.ConsumeIntegralInRange<int>(0, 4);
  for (int r = 0; r < recordCount; ++r) {
    auto record = std::make_unique<zr::AuditRecord>();
    const int fieldCount = in.ConsumeIntegralInRange<int>(0, 8);
    for (int f = 0; f < fieldCount; ++f) {
      const XmlString name = ConsumeName(in);
      record->Add(zr::ToWide(name), zr::ToWide(ConsumeValue(in)));
    }
    records.push_back(std::move(record));
  }

  zr::xml::XmlDoc doc;
  zr::BuildAuditDocument(doc, records, zr::ToWide(recordName));
  static const std::string path = "/dev/shm/zr-audit-document-fuzz-" + std::to_string(getpid()) + ".xml";
  const XmlString wideName(path.begin(), path.end());
  if (!zr::xml::SaveTextFile(wideName, doc.text, &doc.result, &doc.docFlags)) Fail("save failed");
  if (ReadBytes(path) != ExpectedFile(records, recordName)) Fail("the file is not the writer's layout");

  zr::xml::XmlDoc back;
  if (!zr::xml::LoadTextFile(wideName, back)) Fail("load failed");
  std::remove(path.c_str());
  if (!back.AssignText(XmlString(back.text))) Fail("not well-formed");
  const std::int32_t root = back.elements[0].firstChild;
  if (root == 0 || back.ElementName(root) != u"Records") Fail("no Records root");
  std::int32_t element = back.elements[root].firstChild;
  for (const auto& record : records) {
    if (element == 0 || back.ElementName(element) != recordName) Fail("record missing or renamed");
    std::int32_t field = back.elements[element].firstChild;
    for (const auto& [name, value] : record->fields()) {
      if (field == 0 || back.ElementName(field) != zr::ToXml(name)) Fail("field missing or renamed");
      if (back.elements[field].firstChild != 0 || Decoded(Content(back, field)) != zr::ToXml(value)) {
        Fail("field value changed");
      }
      field = back.elements[field].next;
    }
    if (field != 0) Fail("a field too many");
    element = back.elements[element].next;
  }
  if (element != 0) Fail("a record too many");
  return 0;
}
