// The collector role (see AuditCollector.h).
#include "AuditCollector.h"

#include "AuditFileBytes.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <set>

#include "environment/UniqueResource.h"
#include "ToolText.h"
#include "tools/AuditFileReader.h"

namespace zr::tools {

namespace {

// Compared exactly, case included. The byte check spells the same element name in its own opening
// and closing lines, so a changed name has to change in both places.
constexpr const wchar_t* kRecordName = L"UDiskOperationAlertRecord";
// The fields of an alert record, in the order the module writes them.
const wchar_t* const kAlertFields[] = {L"Actions", L"PID", L"SerialNumber", L"Time", L"User", L"VID"};

// Only the length and the ASCII digits count, not the calendar: "20240131235959" passes, and so
// does "99999999999999".
bool IsTimeText(const std::wstring& value) {
  return value.size() == 14 && std::all_of(value.begin(), value.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// What is missing or wrong in one record; empty when it is a whole alert.
std::wstring RecordProblem(const std::wstring& name, const std::vector<std::pair<std::wstring, std::wstring>>& fields) {
  // Checks run from the name to the fields to their values, and the first failure is the one
  // reported.
  if (name != kRecordName) return L"a record named \"" + name + L"\"";
  std::set<std::wstring> seen;
  for (const auto& field : fields) {
    const bool known = std::any_of(std::begin(kAlertFields), std::end(kAlertFields),
                                   [&](const wchar_t* f) { return field.first == f; });
    if (!known) return L"an unknown field \"" + field.first + L"\"";
    if (!seen.insert(field.first).second) return L"the field \"" + field.first + L"\" twice";
  }
  // By now each field is known and none is repeated, so finding every wanted name proves that the
  // record holds exactly these fields. Their order is not judged here; the byte check walks them
  // in sequence.
  for (const wchar_t* wanted : kAlertFields) {
    if (seen.count(wanted) == 0) return L"no field \"" + std::wstring(wanted) + L"\"";
  }
  // Values are tested last, once every field is known to be there. The other fields may be empty.
  for (const auto& field : fields) {
    if (field.first == L"Time" && !IsTimeText(field.second)) return L"a Time that is not 14 digits";
    if (field.first == L"VID" && field.second.empty()) return L"an empty VID";
  }
  return {};
}

}  // namespace

// Two independent readings are made of the same file: the raw bytes and the XML library's records.
// The library's side is judged first, from loading through form and root to the records; the two
// are then compared, and a byte fault is added at the end. An empty `problem` is what makes the
// report accepted, so every check has to leave its finding there.
AuditFileReport InspectAuditFile(const std::wstring& path, const std::wstring& expectedTime) {
  AuditFileReport report;
  // A path without a backslash works too: npos + 1 wraps to 0 and the whole path is the name.
  report.name = path.substr(path.find_last_of(L'\\') + 1);
  // The bytes first, on their own: what the library reads back is compared
  // with them, never taken as the judge of itself.
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    report.problem = L"cannot be read";
    return report;
  }
  AuditFields byteFields;
  // On a byte problem `byteFields` stays empty, so the comparison further down depends on
  // `bytesSound`.
  const std::wstring bytesProblem = AuditBytesProblem(bytes, byteFields);
  report.bytesSound = bytesProblem.empty();
  const AuditFileReading reading = ReadAuditFileRecords(path);
  report.readable = reading.loaded;
  if (!report.readable) {
    report.problem = L"cannot be read";
    return report;
  }
  report.wellFormed = reading.wellFormed;
  // Copied before any verdict, so that a rejected file's records can still be shown.
  for (const AuditFileRecord& record : reading.records) report.records.emplace_back(record.name, record.fields);
  std::wstring problem;
  if (!report.wellFormed) {
    problem = L"not well-formed";
  } else if (reading.rootName != L"Records") {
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
        // RecordProblem has already proved that there is exactly one Time, so at most one field
        // can set the problem here.
        if (field.first == L"Time" && !expectedTime.empty() && field.second != expectedTime) {
          problem = L"a Time of " + field.second + L" where the module's clock says " + expectedTime;
        }
      }
      if (!problem.empty()) break;
    }
  }
  // Set before the two readings are compared: a file can be complete and still be refused for a
  // disagreement or a byte fault.
  report.complete = problem.empty();
  // Both readings must agree field for field.
  if (problem.empty() && report.bytesSound && report.records.size() == 1 && report.records[0].second != byteFields) {
    // Indexing both sides is in range: sound bytes yield six fields, and a record that passed
    // RecordProblem has the same six. The loop ends at the first difference.
    for (std::size_t i = 0; i < byteFields.size() && problem.empty(); ++i) {
      const auto& parsed = report.records[0].second[i];
      if (parsed != byteFields[i]) {
        problem = L"the XML library reads field " + std::to_wstring(i + 1) + L" as <" + parsed.first + L"> \"" +
                  parsed.second + L"\", its bytes say <" + byteFields[i].first + L"> \"" + byteFields[i].second + L"\"";
      }
    }
  }
  // Appended rather than replacing, so both verdicts show, as in "not well-formed; bytes: ...".
  // Alone, it is enough to refuse a file that the library reads without complaint.
  if (!bytesProblem.empty()) problem += (problem.empty() ? L"" : L"; ") + std::wstring(L"bytes: ") + bytesProblem;
  report.problem = problem;
  return report;
}

AuditCollector::AuditCollector(Console& console, const std::wstring& folder) : console_(console), folder_(folder) {}

// The names are listed in full before the first file is touched, so deleting and moving cannot
// disturb the search. Files put under "rejected" are not met again, because the search does not
// enter subfolders.
std::vector<AuditFileReport> AuditCollector::Sweep() {
  std::vector<AuditFileReport> reports;
  for (const std::wstring& name : FilesLike(folder_, L"*.xml")) {
    const std::wstring path = folder_ + L"\\" + name;
    AuditFileReport report = InspectAuditFile(path, expectedTime_);
    Show(report);
    // Has to come before Dispose, which deletes the file or moves it away.
    if (!keepFolder_.empty()) Keep(path, name);
    Dispose(path, report);
    reports.push_back(std::move(report));
  }
  return reports;
}

// A failed copy only gives a warning; Sweep goes on to dispose of the file all the same.
void AuditCollector::Keep(const std::wstring& path, const std::wstring& name) {
  CreateFolders(keepFolder_);
  std::wstring target = keepFolder_ + L"\\" + name;
  // Looks for the first free name: with "a.xml" and "1-a.xml" taken, the copy becomes "2-a.xml".
  for (int n = 1; FileExists(target); ++n) target = keepFolder_ + L"\\" + std::to_wstring(n) + L"-" + name;
  // TRUE makes the copy fail if the target has appeared since the test, so an earlier kept file is
  // not overwritten.
  if (::CopyFileW(path.c_str(), target.c_str(), TRUE)) {
    ++counts_.kept;
  } else {
    console_.Say(Role::kWarning, L"cannot keep " + path + L" as " + target + L" (" + SystemMessage(::GetLastError()) +
                                     L")");
  }
}

// Everything goes out in a single Say, so output from other threads cannot split a record. A line
// break inside a value simply becomes another continuation line.
void AuditCollector::Show(const AuditFileReport& report) {
  std::wstring text = report.name + (report.accepted() ? L": well-formed, complete" : L": " + report.problem);
  for (const auto& record : report.records) {
    text += L"\n  <" + record.first + L">";
    for (const auto& field : record.second) {
      std::wstring name = field.first;
      // The longest alert field name, "SerialNumber", has 12 characters; padding to 13 puts all
      // the values in one column. Longer unknown names are left whole.
      if (name.size() < 13) name.resize(13, L' ');
      text += L"\n    " + name + L" " + field.second;
    }
  }
  console_.Say(report.accepted() ? Role::kCollector : Role::kWarning, text);
}

void AuditCollector::Dispose(const std::wstring& path, const AuditFileReport& report) {
  if (report.accepted()) {
    // Counts accepted files, whether or not the deletion below succeeds; `rejected` likewise
    // counts the verdict and not the move.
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
  // The flag lets the move cross volumes as a copy and a delete. Without a replace flag, an
  // existing target makes it fail instead of being overwritten.
  if (::MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) {
    console_.Say(Role::kCollector, L"kept for inspection: " + target);
  } else {
    console_.Say(Role::kWarning, L"cannot move " + path + L" to " + target + L" (" +
                                     SystemMessage(::GetLastError()) + L")");
  }
}

void AuditCollector::CountTemporaryFiles() {
  for (const std::wstring& name : FilesLike(folder_, L"*.tmp")) {
    // emplace reports false for a name seen in an earlier call, so repeated calls neither warn nor
    // count twice.
    if (!temporaryReported_.emplace(name, true).second) continue;
    ++counts_.leftTemporary;
    console_.Say(Role::kWarning, name + L" stays in the audit-log folder: a write that never got its final name");
  }
}

// Meant for comparing two snapshots, not for display. A folder with no matching files gives an
// empty string.
std::wstring AuditCollector::FolderState() const {
  std::wstring state;
  for (const wchar_t* pattern : {L"*.xml", L"*.tmp"}) {
    WIN32_FIND_DATAW found = {};
    const UniqueFindHandle search(::FindFirstFileW((folder_ + L"\\" + pattern).c_str(), &found));
    if (!search) continue;
    do {
      // Neither "|" nor a line feed can occur in a Windows file name, so the entries cannot run
      // into each other.
      state += std::wstring(found.cFileName) + L"|" + std::to_wstring(found.nFileSizeLow) + L"|" +
               std::to_wstring(found.ftLastWriteTime.dwLowDateTime) + L"\n";
    } while (::FindNextFileW(search.get(), &found));
  }
  return state;
}

}  // namespace zr::tools
