// The audit document (see AuditDocument.h).
#include "AuditDocument.h"

#include "xml/WideText.h"

namespace zr {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether the unit at `i` starts nothing XML text may hold: a control
// character other than tab, LF and CR, U+FFFE, U+FFFF, or half a surrogate
// pair.
bool IsNoXmlCharacter(const xml::XmlString& text, std::size_t i) {
  const char16_t c = text[i];
  if (c < 0x20) return c != u'\t' && c != u'\n' && c != u'\r';
  if (c < 0xD800) return false;
  if (IsHighSurrogate(c)) return i + 1 >= text.size() || !IsLowSurrogate(text[i + 1]);
  if (IsLowSurrogate(c)) return i == 0 || !IsHighSurrogate(text[i - 1]);
  return c == 0xFFFE || c == 0xFFFF;
}

// A field's value as XML text: a character XML does not allow becomes
// U+FFFD, so that one stray control character (a user name from the user's
// own environment) cannot make the whole record unreadable. Tab, LF and CR
// stay as they are; the element writer encodes the rest.
xml::XmlString AsXmlText(xml::XmlString value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (IsNoXmlCharacter(value, i)) value[i] = u'\uFFFD';
  }
  return value;
}

}  // namespace

void BuildAuditDocument(xml::XmlDoc& doc, const AuditRecordList& records, const std::wstring& recordName) {
  // The declaration alone is no document yet: that verdict is expected.
  static_cast<void>(doc.AssignText(xml::XmlString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")));
  doc.InsertElement(u"Records", nullptr, 0);
  doc.EnterElement();
  const xml::XmlString name = ToXml(recordName);
  for (const auto& record : records) {
    doc.InsertElement(name, nullptr, 0);
    doc.EnterElement();
    for (const auto& field : record->fields()) {
      doc.InsertElement(ToXml(field.first), AsXmlText(ToXml(field.second)), 0);
    }
    doc.LeaveElement();
  }
  doc.LeaveElement();
}

}  // namespace zr
