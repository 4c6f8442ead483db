// The byte-level verdict on an audit file (see AuditFileBytes.h).
#include "AuditFileBytes.h"

#include <windows.h>

namespace zr::tools {

namespace {

const char* const kFixedLines[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<Records>",
                                   "<UDiskOperationAlertRecord>"};
const char* const kClosingLines[] = {"</UDiskOperationAlertRecord>", "</Records>"};
const char* const kFieldNames[] = {"Actions", "PID", "SerialNumber", "Time", "User", "VID"};
constexpr std::size_t kLines = 11;

std::wstring LineText(std::size_t index) { return L"line " + std::to_wstring(index + 1); }

std::wstring Wide(const char* text) {
  std::wstring out;
  for (; *text; ++text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return out;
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

// Element content as the writer encodes it: "<", "&" and ">" only as the
// three entities, nothing else escaped.
std::wstring DecodeValue(const std::string& raw, std::size_t line, std::wstring& value) {
  std::string plain;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<' || c == '>') return LineText(line) + L": an unencoded '" + std::wstring(1, c) + L"' in the value";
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
      return LineText(line) + L": an '&' that starts none of &lt; &amp; &gt;";
    }
  }
  if (!DecodeUtf8(plain, value)) return LineText(line) + L": the value is not UTF-8";
  return {};
}

}  // namespace

std::wstring AuditBytesProblem(const std::string& bytes, AuditFields& fields) {
  fields.clear();
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return L"a byte-order mark before line 1";
  std::wstring unused;
  if (!DecodeUtf8(bytes, unused)) return L"not UTF-8";
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", from);
    if (end == std::string::npos) return LineText(lines.size()) + L" is not ended by CR LF";
    if (bytes.compare(end, 2, "\r\n") != 0) return LineText(lines.size()) + L" is ended by a lone CR or LF, not CR LF";
    lines.push_back(bytes.substr(from, end - from));
    from = end + 2;
  }
  if (lines.size() != kLines) {
    return std::to_wstring(lines.size()) + L" line(s), not the " + std::to_wstring(kLines) + L" of one alert record";
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (lines[i] != kFixedLines[i]) return LineText(i) + L" is not " + Wide(kFixedLines[i]);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (lines[9 + i] != kClosingLines[i]) return LineText(9 + i) + L" is not " + Wide(kClosingLines[i]);
  }
  for (std::size_t f = 0; f < 6; ++f) {
    const std::size_t index = 3 + f;
    const std::string open = std::string("<") + kFieldNames[f] + ">";
    const std::string close = std::string("</") + kFieldNames[f] + ">";
    const std::string& line = lines[index];
    if (line.size() < open.size() + close.size() || line.compare(0, open.size(), open) != 0 ||
        line.compare(line.size() - close.size(), close.size(), close) != 0) {
      return LineText(index) + L" is not <" + Wide(kFieldNames[f]) + L">…</" + Wide(kFieldNames[f]) + L">";
    }
    std::wstring value;
    const std::wstring problem =
        DecodeValue(line.substr(open.size(), line.size() - open.size() - close.size()), index, value);
    if (!problem.empty()) return problem;
    fields.emplace_back(Wide(kFieldNames[f]), std::move(value));
  }
  return {};
}

}  // namespace zr::tools
