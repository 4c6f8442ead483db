// The collector's verdict on an audit file's bytes, taken before and apart
// from the XML library: an alert file is, in UTF-8 without a byte-order mark,
// the declaration, "Records", one "UDiskOperationAlertRecord" with its six
// fields in their order, one element each, and the two end tags, each of
// these ended by CR LF; values entity-encoded ("<", "&", ">" only), holding
// no character XML does not allow, and tab, CR and LF as they are, so that a
// value may span lines. It is judged by that structure, not by counting line
// ends. A fault that the module's writer and its parser share (a lost line
// end, a value not encoded) shows here even when the parser reads the file
// back as the writer meant it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zr::tools {

using AuditFields = std::vector<std::pair<std::wstring, std::wstring>>;

// Empty when the bytes are a whole alert record; then `fields` holds the six
// fields in file order, values decoded. Otherwise what is wrong, with its line.
std::wstring AuditBytesProblem(const std::string& bytes, AuditFields& fields);

}  // namespace zr::tools
