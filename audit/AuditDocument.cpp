// The audit document (see AuditDocument.h).
#include "AuditDocument.h"

#include "xml/WideText.h"

namespace zr {

void BuildAuditDocument(xml::XmlDoc& doc, const AuditRecordList& records, const std::wstring& recordName) {
  // The declaration alone is no document yet: that verdict is expected.
  static_cast<void>(doc.AssignText(xml::XmlString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")));
  doc.InsertElement(u"Records", nullptr, 0);
  doc.EnterElement();
  const xml::XmlString name = ToXml(recordName);
  for (const auto& record : records) {
    doc.InsertElement(name, nullptr, 0);
    doc.EnterElement();
    for (const auto& field : record->fields()) doc.InsertElement(ToXml(field.first), ToXml(field.second), 0);
    doc.LeaveElement();
  }
  doc.LeaveElement();
}

}  // namespace zr
