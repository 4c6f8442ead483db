// The collector role (see AuditCollector.h).
#include "AuditCollector.h"

#include "AuditFileBytes.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <set>

#include "xml/TextFile.h"
#include "environment/UniqueResource.h"
#include "ToolText.h"
#include "xml/WideText.h"
#include "xml/XmlDoc.h"

namespace zr::tools {

namespace {

constexpr const wchar_t* kRecordName = L"UDiskOperationAlertRecord";
// The fields of an alert record, in the order the module writes them.
const wchar_t* const kAlertFields[] = {L"Actions", L"PID", L"SerialNumber", L"Time", L"User", L"VID"};

// Element content back to text: the five predefined entities and numeric
// character references.
std::wstring Unescape(const std::wstring& text) {
  static const std::pair<const wchar_t*, wchar_t> kNamed[] = {
      {L"lt", L'<'}, {L"gt", L'>'}, {L"amp", L'&'}, {L"apos", L'\''}, {L"quot", L'"'}};
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t semicolon = text[i] == L'&' ? text.find(L';', i) : std::wstring::npos;
    if (semicolon == std::wstring::npos || semicolon - i > 8) {
      out += text[i++];
      continue;
    }
    const std::wstring name = text.substr(i + 1, semicolon - i - 1);
    wchar_t decoded = 0;
    for (const auto& entity : kNamed) {
      if (name == entity.first) decoded = entity.second;
    }
    if (decoded == 0 && name.size() > 1 && name[0] == L'#') {
      const bool hex = name[1] == L'x';
      decoded = static_cast<wchar_t>(std::wcstoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
    }
    if (decoded == 0) {
      out += text[i++];
    } else {
      out += decoded;
      i = semicolon + 1;
    }
  }
  return out;
}

std::wstring ElementText(const xml::XmlDoc& doc, std::int32_t element) {
  const xml::ElementEntry& entry = doc.elements[element];
  const std::int32_t begin = entry.start + entry.startTagLength();
  const std::int32_t end = entry.start + entry.length - entry.endTagLength();
  return end > begin ? ToWide(doc.text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)))
                     : std::wstring();
}

bool IsTimeText(const std::wstring& value) {
  return value.size() == 14 && std::all_of(value.begin(), value.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// What is missing or wrong in one record; empty when it is a whole alert.
std::wstring RecordProblem(const std::wstring& name, const std::vector<std::pair<std::wstring, std::wstring>>& fields) {
  if (name != kRecordName) return L"a record named \"" + name + L"\"";
  std::set<std::wstring> seen;
  for (const auto& field : fields) {
    const bool known = std::any_of(std::begin(kAlertFields), std::end(kAlertFields),
                                   [&](const wchar_t* f) { return field.first == f; });
    if (!known) return L"an unknown field \"" + field.first + L"\"";
    if (!seen.insert(field.first).second) return L"the field \"" + field.first + L"\" twice";
  }
  for (const wchar_t* wanted : kAlertFields) {
    if (seen.count(wanted) == 0) return L"no field \"" + std::wstring(wanted) + L"\"";
  }
  for (const auto& field : fields) {
    if (field.first == L"Time" && !IsTimeText(field.second)) return L"a Time that is not 14 digits";
    if (field.first == L"VID" && field.second.empty()) return L"an empty VID";
  }
  return {};
}

std::vector<std::wstring> FilesLike(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  const UniqueFindHandle search(::FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
  if (!search) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (::FindNextFileW(search.get(), &found));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

AuditFileReport InspectAuditFile(const std::wstring& path, const std::wstring& expectedTime) {
  AuditFileReport report;
  report.name = path.substr(path.find_last_of(L'\\') + 1);
  // The bytes first, on their own: what the library reads back is compared
  // with them, never taken as the judge of itself.
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    report.problem = L"cannot be read";
    return report;
  }
  AuditFields byteFields;
  const std::wstring bytesProblem = AuditBytesProblem(bytes, byteFields);
  report.bytesSound = bytesProblem.empty();
  xml::XmlDoc doc;
  report.readable = xml::LoadTextFile(ToXml(path), doc);
  if (!report.readable) {
    report.problem = L"cannot be read";
    return report;
  }
  // The index's verdict on the text as a whole.
  report.wellFormed = doc.AssignText(xml::XmlString(doc.text));
  const std::int32_t root = doc.elements[0].firstChild;
  if (root != 0) {
    for (std::int32_t r = doc.elements[root].firstChild; r != 0; r = doc.elements[r].next) {
      std::vector<std::pair<std::wstring, std::wstring>> fields;
      for (std::int32_t f = doc.elements[r].firstChild; f != 0; f = doc.elements[f].next) {
        fields.emplace_back(ToWide(doc.ElementName(f)), Unescape(ElementText(doc, f)));
      }
      report.records.emplace_back(ToWide(doc.ElementName(r)), std::move(fields));
    }
  }
  std::wstring problem;
  if (!report.wellFormed) {
    problem = L"not well-formed";
  } else if (root == 0 || ToWide(doc.ElementName(root)) != L"Records") {
    problem = L"incomplete: no \"Records\" root element";
  } else if (report.records.empty()) {
    problem = L"incomplete: no record";
  } else {
    for (const auto& record : report.records) {
      const std::wstring recordProblem = RecordProblem(record.first, record.second);
      if (!recordProblem.empty()) {
        problem = L"incomplete: " + recordProblem;
        break;
      }
      for (const auto& field : record.second) {
        if (field.first == L"Time" && !expectedTime.empty() && field.second != expectedTime) {
          problem = L"a Time of " + field.second + L" where the module's clock says " + expectedTime;
        }
      }
      if (!problem.empty()) break;
    }
  }
  report.complete = problem.empty();
  // Both readings must agree field for field.
  if (problem.empty() && report.bytesSound && report.records.size() == 1 && report.records[0].second != byteFields) {
    for (std::size_t i = 0; i < byteFields.size() && problem.empty(); ++i) {
      const auto& parsed = report.records[0].second[i];
      if (parsed != byteFields[i]) {
        problem = L"the XML library reads line " + std::to_wstring(i + 4) + L" as <" + parsed.first + L"> \"" +
                  parsed.second + L"\", its bytes say <" + byteFields[i].first + L"> \"" + byteFields[i].second + L"\"";
      }
    }
  }
  if (!bytesProblem.empty()) problem += (problem.empty() ? L"" : L"; ") + std::wstring(L"bytes: ") + bytesProblem;
  report.problem = problem;
  return report;
}

AuditCollector::AuditCollector(Console& console, const std::wstring& folder) : console_(console), folder_(folder) {}

std::vector<AuditFileReport> AuditCollector::Sweep() {
  std::vector<AuditFileReport> reports;
  for (const std::wstring& name : FilesLike(folder_, L"*.xml")) {
    const std::wstring path = folder_ + L"\\" + name;
    AuditFileReport report = InspectAuditFile(path, expectedTime_);
    Show(report);
    if (!keepFolder_.empty()) Keep(path, name);
    Dispose(path, report);
    reports.push_back(std::move(report));
  }
  return reports;
}

void AuditCollector::Keep(const std::wstring& path, const std::wstring& name) {
  CreateFolders(keepFolder_);
  std::wstring target = keepFolder_ + L"\\" + name;
  for (int n = 1; FileExists(target); ++n) target = keepFolder_ + L"\\" + std::to_wstring(n) + L"-" + name;
  if (::CopyFileW(path.c_str(), target.c_str(), TRUE)) {
    ++counts_.kept;
  } else {
    console_.Say(Role::kWarning, L"cannot keep " + path + L" as " + target + L" (" + SystemMessage(::GetLastError()) +
                                     L")");
  }
}

void AuditCollector::Show(const AuditFileReport& report) {
  std::wstring text = report.name + (report.accepted() ? L": well-formed, complete" : L": " + report.problem);
  for (const auto& record : report.records) {
    text += L"\n  <" + record.first + L">";
    for (const auto& field : record.second) {
      std::wstring name = field.first;
      if (name.size() < 13) name.resize(13, L' ');
      text += L"\n    " + name + L" " + field.second;
    }
  }
  console_.Say(report.accepted() ? Role::kCollector : Role::kWarning, text);
}

void AuditCollector::Dispose(const std::wstring& path, const AuditFileReport& report) {
  if (report.accepted()) {
    ++counts_.collected;
    if (!::DeleteFileW(path.c_str())) {
      console_.Say(Role::kWarning, L"cannot remove " + path + L" (" + SystemMessage(::GetLastError()) + L")");
    }
    return;
  }
  ++counts_.rejected;
  const std::wstring rejected = rejectedFolder();
  CreateFolders(rejected);
  std::wstring target = rejected + L"\\" + report.name;
  for (int n = 1; FileExists(target); ++n) target = rejected + L"\\" + std::to_wstring(n) + L"-" + report.name;
  if (::MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) {
    console_.Say(Role::kCollector, L"kept for inspection: " + target);
  } else {
    console_.Say(Role::kWarning, L"cannot move " + path + L" to " + target + L" (" +
                                     SystemMessage(::GetLastError()) + L")");
  }
}

void AuditCollector::CountTemporaryFiles() {
  for (const std::wstring& name : FilesLike(folder_, L"*.tmp")) {
    if (!temporaryReported_.emplace(name, true).second) continue;
    ++counts_.leftTemporary;
    console_.Say(Role::kWarning, name + L" stays in the audit-log folder: a write that never got its final name");
  }
}

std::wstring AuditCollector::FolderState() const {
  std::wstring state;
  for (const wchar_t* pattern : {L"*.xml", L"*.tmp"}) {
    WIN32_FIND_DATAW found = {};
    const UniqueFindHandle search(::FindFirstFileW((folder_ + L"\\" + pattern).c_str(), &found));
    if (!search) continue;
    do {
      state += std::wstring(found.cFileName) + L"|" + std::to_wstring(found.nFileSizeLow) + L"|" +
               std::to_wstring(found.ftLastWriteTime.dwLowDateTime) + L"\n";
    } while (::FindNextFileW(search.get(), &found));
  }
  return state;
}

}  // namespace zr::tools
