// The alert record's form written out in code, independently of the schema
// file: which records the schema must accept. The fuzz target holds libxml2's
// verdict on every document it builds against this one.
#pragma once

#include <array>
#include <string>

#include "audit/AuditRecord.h"
#include "xml/WideText.h"
#include "xml/XmlTypes.h"

namespace zr::schema {

// Code points of a UTF-16 text, as the schema counts characters; a surrogate
// that is not half of a pair stays a unit of its own.
inline std::u32string CodePoints(const xml::XmlString& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else {
      out += c;
    }
  }
  return out;
}

// What a reader of the file sees of a value: the writer puts U+FFFD in place
// of what XML text cannot hold (controls other than tab, LF and CR, lone
// surrogates, U+FFFE, U+FFFF), and XML turns CR LF and a lone CR into LF.
inline std::u32string AsRead(const std::wstring& value) {
  std::u32string points = CodePoints(ToXml(value));
  for (char32_t& c : points) {
    const bool allowed = c == U'\t' || c == U'\n' || c == U'\r' || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) c = 0xFFFD;
  }
  std::u32string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == U'\r') {
      out += U'\n';
      if (i + 1 < points.size() && points[i + 1] == U'\n') ++i;
    } else {
      out += points[i];
    }
  }
  return out;
}

inline bool IsLowerAscii(char32_t c) { return c >= U'a' && c <= U'z'; }

// `marker` and at most four characters, none of them a to z.
inline bool IsMarkedPart(const std::u32string& value, const std::u32string& marker) {
  if (value.compare(0, marker.size(), marker) != 0 || value.size() > marker.size() + 4) return false;
  for (std::size_t i = marker.size(); i < value.size(); ++i) {
    if (IsLowerAscii(value[i])) return false;
  }
  return true;
}

inline bool IsLocalTime(const std::u32string& value) {
  if (value == U"19000100000000") return true;
  if (value.size() != 14) return false;
  for (const char32_t c : value) {
    if (c < U'0' || c > U'9') return false;
  }
  auto number = [&](std::size_t at) { return (value[at] - U'0') * 10 + (value[at + 1] - U'0'); };
  const unsigned month = number(4), day = number(6), hour = number(8), minute = number(10), second = number(12);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
}

inline bool IsSerialNumber(const std::u32string& value) {
  for (const char32_t c : value) {
    if (c == U'\\' || IsLowerAscii(c)) return false;
  }
  return true;
}

// Whether the file of these records, as the audit writer lays it out, is an
// alert file: one record named "UDiskOperationAlertRecord" holding exactly
// the six fields, each value in its form.
inline bool IsAlertFile(const AuditRecordList& records, const std::wstring& recordName) {
  if (recordName != L"UDiskOperationAlertRecord" || records.size() != 1) return false;
  const auto& fields = records[0]->fields();
  static const std::array<const wchar_t*, 6> kNames = {L"Actions", L"PID", L"SerialNumber", L"Time", L"User", L"VID"};
  if (fields.size() != kNames.size()) return false;
  auto name = kNames.begin();
  for (const auto& field : fields) {
    if (field.first != *name++) return false;
  }
  const std::u32string pid = AsRead(fields.at(L"PID"));
  return (pid.empty() || IsMarkedPart(pid, U"PID_")) && IsSerialNumber(AsRead(fields.at(L"SerialNumber"))) &&
         IsLocalTime(AsRead(fields.at(L"Time"))) && IsMarkedPart(AsRead(fields.at(L"VID")), U"VID_");
}

}  // namespace zr::schema
