// The XML document of one audit file, built from its records. Kept apart from
// the file handling so that it builds on every platform the XML library does.
#pragma once

#include <string>

#include "audit/AuditRecord.h"
#include "xml/XmlDoc.h"

namespace zr {

// The declaration "<?xml version="1.0" encoding="UTF-8"?>" and CR LF, then
// "Records", one element per record named `recordName`, one child per field
// in key order with the field's value as entity-encoded content. A character
// that XML does not allow in a value (a control character other than tab, LF
// and CR, half a surrogate pair, U+FFFE, U+FFFF) is written as U+FFFD.
void BuildAuditDocument(xml::XmlDoc& doc, const AuditRecordList& records, const std::wstring& recordName);

}  // namespace zr
