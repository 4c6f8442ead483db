// The audit document from records to a file and back, as the collector reads
// it: arbitrary records whose field names are XML names and whose values are
// any text an XML file can carry, built as the writer builds them, saved as
// UTF-8 and loaded again. The file must hold exactly the writer's layout, and
// the library must give back every record and field unchanged.
//
// Every file is also given to libxml2's schema validator with
// UDiskOperationAlertRecord.xsd, whose verdict must be the one that the
// alert record's form, written out in code (AlertRecordForm.h), gives: the
// arbitrary records above, and records made near the alert's own form (its
// six fields, now and then one missing, renamed or added; each value in its
// form or just beside it), which the schema must accept or refuse exactly.
//
// Values are any UTF-16 units: besides the characters of XML text (tab, LF,
// CR, U+0020 to U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF, surrogates in
// pairs) now and then NUL, the other C0 controls, U+FFFE, U+FFFF and lone
// surrogates, which have no place in an XML document: the file must hold each
// of those as U+FFFD, and the library must give the value back so.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "AlertRecordForm.h"
#include "audit/AuditDocument.h"
#include "AuditSchema.h"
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
// otherwise any code point, or now and then one unit, a surrogate alone
// included. ASCII controls and the rest of what XML text cannot hold come
// with the ASCII and the units.
XmlString ConsumeValue(FuzzedDataProvider& in) {
  XmlString value;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 40);
  for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    const std::uint8_t kind = in.ConsumeIntegral<std::uint8_t>();
    if (kind < 0xC0) {
      value += static_cast<char16_t>(kind & 0x7F);
    } else if (kind < 0xE8) {
      AppendUtf16(value, in.ConsumeIntegral<std::uint16_t>());
    } else if (kind < 0xF0) {
      value += static_cast<char16_t>(in.ConsumeIntegralInRange<std::uint16_t>(0xD800, 0xDFFF));
    } else {
      AppendUtf16(value, 0x10000 + in.ConsumeIntegralInRange<std::uint32_t>(0, 0xFFFFF));
    }
  }
  return value;
}

// The value as the file must hold it, stated here apart from the writer:
// every code point that XML text cannot hold, and every surrogate that is not
// half of a pair, as U+FFFD.
XmlString AsXmlText(const XmlString& value) {
  XmlString out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
      out += c;
      out += value[++i];
    } else {
      out += IsXmlChar(c) ? c : u'\uFFFD';
    }
  }
  return out;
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
        text += u"<" + n + u">" + Escaped(AsXmlText(zr::ToXml(value))) + u"</" + n + u">\r\n";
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

// --- Records near the alert's form ---

// `count` characters drawn from `alphabet`.
XmlString ConsumeFrom(FuzzedDataProvider& in, const XmlString& alphabet, std::size_t most) {
  XmlString text;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, most);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, alphabet.size() - 1);
    // A surrogate pair of the alphabet is taken whole.
    if (alphabet[pick] >= 0xDC00 && alphabet[pick] <= 0xDFFF) --pick;
    text += alphabet[pick];
    if (alphabet[pick] >= 0xD800 && alphabet[pick] <= 0xDBFF) text += alphabet[pick + 1];
  }
  return text;
}

// Characters of instance IDs, and the ones an ID never holds after the
// module raised its letters.
const XmlString kIdCharacters = u"0123456789ABCDEF&_\\az\u4E2D\U00010000\r\n <";
const XmlString kDigits = u"0123456789";

XmlString Number(int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return XmlString(digits.begin(), digits.end());
}

XmlString ConsumeTime(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:  // a local time as the module formats it
      return Number(in.ConsumeIntegralInRange<int>(1969, 3000), 4) + Number(in.ConsumeIntegralInRange<int>(1, 12), 2) +
             Number(in.ConsumeIntegralInRange<int>(1, 31), 2) + Number(in.ConsumeIntegralInRange<int>(0, 23), 2) +
             Number(in.ConsumeIntegralInRange<int>(0, 59), 2) + Number(in.ConsumeIntegralInRange<int>(0, 59), 2);
    case 1:
      return u"19000100000000";
    case 2:  // 14 digits, in range or not
      return ConsumeFrom(in, kDigits, 14) + ConsumeFrom(in, kDigits, 2);
    default:
      return ConsumeFrom(in, kDigits + u"-: T\uFF10", 16);
  }
}

// "VID_" or "PID_" and up to five characters, or something near it.
XmlString ConsumeMarked(FuzzedDataProvider& in, const XmlString& marker) {
  static const XmlString kOtherMarkers[] = {u"", u"VID_", u"PID_", u"vid_", u"pid_", u"VID", u"_"};
  const int form = in.ConsumeIntegralInRange<int>(0, 7);
  const XmlString& prefix = form < 7 ? marker : kOtherMarkers[in.ConsumeIntegralInRange<std::size_t>(0, 6)];
  return prefix + ConsumeFrom(in, kIdCharacters, form == 0 ? 4 : 5);
}

zr::AuditRecordList ConsumeNearAlert(FuzzedDataProvider& in, std::wstring& recordName) {
  recordName = in.ConsumeIntegralInRange<int>(0, 15) != 15 ? L"UDiskOperationAlertRecord" : zr::ToWide(ConsumeName(in));
  std::vector<std::pair<XmlString, XmlString>> fields = {
      {u"Time", ConsumeTime(in)},
      {u"User", ConsumeValue(in)},
      {u"VID", ConsumeMarked(in, u"VID_")},
      {u"PID", in.ConsumeBool() ? XmlString() : ConsumeMarked(in, u"PID_")},
      {u"SerialNumber", ConsumeFrom(in, kIdCharacters, 24)},
      {u"Actions", in.ConsumeBool() ? XmlString(u"\u62D4\u51FA") : ConsumeValue(in)},
  };
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 5:
      fields.erase(fields.begin() + in.ConsumeIntegralInRange<int>(0, 5));
      break;
    case 6:
      fields.push_back({ConsumeName(in), ConsumeValue(in)});
      break;
    case 7:
      fields[in.ConsumeIntegralInRange<std::size_t>(0, 5)].first = ConsumeName(in);
      break;
    default:
      break;
  }
  zr::AuditRecordList records;
  const int count = in.ConsumeIntegralInRange<int>(0, 15) == 15 ? in.ConsumeIntegralInRange<int>(0, 2) : 1;
  for (int r = 0; r < count; ++r) {
    auto record = std::make_unique<zr::AuditRecord>();
    for (const auto& [name, value] : fields) record->Add(zr::ToWide(name), zr::ToWide(value));
    records.push_back(std::move(record));
  }
  return records;
}

const zr::schema::AuditSchema& Schema() {
  static const zr::schema::AuditSchema schema(ZR_AUDIT_SCHEMA);
  return schema;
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
  const std::string bytes = ReadBytes(path);
  if (bytes != ExpectedFile(records, recordName)) Fail("the file is not the writer's layout");
  if (Schema().Problems(bytes).empty() != zr::schema::IsAlertFile(records, zr::ToWide(recordName))) {
    Fail("the schema's verdict is not the alert form's");
  }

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
      if (back.elements[field].firstChild != 0 || Decoded(Content(back, field)) != AsXmlText(zr::ToXml(value))) {
        Fail("field value changed");
      }
      field = back.elements[field].next;
    }
    if (field != 0) Fail("a field too many");
    element = back.elements[element].next;
  }
  if (element != 0) Fail("a record too many");

  std::wstring alertName;
  const zr::AuditRecordList alert = ConsumeNearAlert(in, alertName);
  zr::xml::XmlDoc alertDoc;
  zr::BuildAuditDocument(alertDoc, alert, alertName);
  if (!zr::xml::SaveTextFile(wideName, alertDoc.text, &alertDoc.result, &alertDoc.docFlags)) Fail("save failed");
  const std::string alertBytes = ReadBytes(path);
  std::remove(path.c_str());
  if (alertBytes != ExpectedFile(alert, zr::ToXml(alertName))) Fail("the alert file is not the writer's layout");
  const std::string problems = Schema().Problems(alertBytes);
  if (problems.empty() != zr::schema::IsAlertFile(alert, alertName)) {
    std::fprintf(stderr, "%s\n%s", alertBytes.c_str(), problems.c_str());
    Fail("the schema's verdict on a record near the alert's form is not the form's");
  }
  return 0;
}
