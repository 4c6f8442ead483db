// The byte-level verdict on an audit file (see AuditFileBytes.h).
#include "AuditFileBytes.h"

#include <windows.h>

namespace zr::tools {

namespace {

const char* const kOpeningLines[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<Records>",
                                     "<UDiskOperationAlertRecord>"};
const char* const kClosingLines[] = {"</UDiskOperationAlertRecord>", "</Records>"};
const char* const kFieldNames[] = {"Actions", "PID", "SerialNumber", "Time", "User", "VID"};

std::wstring Wide(const char* text) {
  std::wstring out;
  for (; *text; ++text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return out;
}

std::wstring Hex4(unsigned value) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text = L"U+";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

bool DecodeUtf8(const std::string& bytes, std::wstring& text) {
  text.clear();
  if (bytes.empty()) return true;
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                          nullptr, 0);
  if (units <= 0) return false;
  text.resize(static_cast<std::size_t>(units));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                               text.data(), units) == units;
}

// The first character of `text` that has no place in an XML document (valid
// UTF-8 already rules out lone surrogates); false when there is none.
bool FindNoXmlCharacter(const std::wstring& text, unsigned& found) {
  for (const wchar_t c : text) {
    const auto unit = static_cast<unsigned>(c);
    if ((unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0D) || unit == 0xFFFE || unit == 0xFFFF) {
      found = unit;
      return true;
    }
  }
  return false;
}

// Walks the bytes along the record's structure. Lines are counted only to
// say where a problem is: a value may hold CR and LF of its own, which the
// element writer leaves as they are.
class RecordBytes {
 public:
  explicit RecordBytes(const std::string& bytes) : bytes_(bytes) {}

  // `text` and CR LF at the current place.
  std::wstring Line(const char* text) {
    const std::string expected = text;
    if (bytes_.compare(at_, expected.size(), expected) != 0) return Where() + L" is not " + Wide(text);
    at_ += expected.size();
    return LineEnd(Wide(text));
  }

  // "<Name>", the value up to "</Name>", then CR LF; the value decoded.
  std::wstring Field(const char* name, std::wstring& value) {
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    const std::wstring form = L"<" + Wide(name) + L">…</" + Wide(name) + L">";
    if (bytes_.compare(at_, open.size(), open) != 0) return Where() + L" is not " + form;
    const std::wstring where = Where();
    // An element's content holds no "<" of its own, so the first "</Name>"
    // ends it; a "<" before that is an unencoded one.
    const std::size_t from = at_ + open.size();
    const std::size_t end = bytes_.find(close, from);
    if (end == std::string::npos) return where + L" is not " + form;
    const std::wstring problem = DecodeValue(bytes_.substr(from, end - from), where, value);
    if (!problem.empty()) return problem;
    at_ = end + close.size();
    return LineEnd(form);
  }

  // Nothing after the last line.
  std::wstring End() const { return at_ == bytes_.size() ? std::wstring() : Where() + L": bytes after </Records>"; }

 private:
  std::wstring Where() const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at_ && i < bytes_.size(); ++i) line += bytes_[i] == '\n' ? 1 : 0;
    return L"line " + std::to_wstring(line);
  }

  std::wstring LineEnd(const std::wstring& form) {
    if (bytes_.compare(at_, 2, "\r\n") == 0) {
      at_ += 2;
      return {};
    }
    if (at_ == bytes_.size()) return Where() + L" is not ended by CR LF";
    if (bytes_[at_] == '\r' || bytes_[at_] == '\n') return Where() + L" is ended by a lone CR or LF, not CR LF";
    return Where() + L" is not " + form;
  }

  // Element content as the writer encodes it: "<", "&" and ">" only as the
  // three entities, nothing else escaped; tab, CR and LF as they are; no
  // character that XML does not allow.
  static std::wstring DecodeValue(const std::string& raw, const std::wstring& where, std::wstring& value) {
    std::string plain;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c == '<' || c == '>') return where + L": an unencoded '" + std::wstring(1, c) + L"' in the value";
      if (c != '&') {
        plain += c;
        continue;
      }
      if (raw.compare(i, 4, "&lt;") == 0) {
        plain += '<';
        i += 3;
      } else if (raw.compare(i, 4, "&gt;") == 0) {
        plain += '>';
        i += 3;
      } else if (raw.compare(i, 5, "&amp;") == 0) {
        plain += '&';
        i += 4;
      } else {
        return where + L": an '&' that starts none of &lt; &amp; &gt;";
      }
    }
    if (!DecodeUtf8(plain, value)) return where + L": the value is not UTF-8";
    unsigned found = 0;
    if (FindNoXmlCharacter(value, found)) {
      return where + L": a character XML does not allow (" + Hex4(found) + L") in the value";
    }
    return {};
  }

  const std::string& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::wstring AuditBytesProblem(const std::string& bytes, AuditFields& fields) {
  fields.clear();
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return L"a byte-order mark before line 1";
  std::wstring unused;
  if (!DecodeUtf8(bytes, unused)) return L"not UTF-8";
  RecordBytes record(bytes);
  for (const char* line : kOpeningLines) {
    if (std::wstring problem = record.Line(line); !problem.empty()) return problem;
  }
  AuditFields read;
  for (const char* name : kFieldNames) {
    std::wstring value;
    if (std::wstring problem = record.Field(name, value); !problem.empty()) return problem;
    read.emplace_back(Wide(name), std::move(value));
  }
  for (const char* line : kClosingLines) {
    if (std::wstring problem = record.Line(line); !problem.empty()) return problem;
  }
  if (std::wstring problem = record.End(); !problem.empty()) return problem;
  fields = std::move(read);
  return {};
}

}  // namespace zr::tools
