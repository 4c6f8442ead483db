// The audit file writer (see AuditWriter.h).
#include "AuditWriter.h"

#include <shlwapi.h>

#include <memory>

#include "AuditDocument.h"
#include "AuditFile.h"
#include "AuditFileName.h"
#include "ControlSignals.h"
#include "DebugLog.h"
#include "PlatformTable.h"
#include "UniqueResource.h"
#include "BoundedText.h"

namespace zr {

namespace {

bool IsNameTaken(DWORD error) { return ClassifyFileError(error) == FileErrorClass::kExists; }

// The three lines of a file that could not be given its final name.
void LogMoveFailure(DWORD error, const std::wstring& temporaryPath, const std::wstring& finalPath) {
  const wchar_t* line = L"KVR WriteAuditXMLFile other error";
  switch (ClassifyFileError(error)) {
    case FileErrorClass::kAccess: line = L"KVR WriteAuditXMLFile EACCES"; break;
    case FileErrorClass::kNotFound: line = L"KVR WriteAuditXMLFile ENOENT"; break;
    case FileErrorClass::kInvalid: line = L"KVR WriteAuditXMLFile EINVAL"; break;
    default: break;
  }
  DebugLog(kLogDebug, line);
  DebugLog(kLogDebug, L"KVR %s", temporaryPath.c_str());
  DebugLog(kLogDebug, L"KVR %s", finalPath.c_str());
}

// The error code of the save's file_error record, or 0 when there is none.
long SavedErrorCode(const xml::XmlString& result) {
  const std::size_t record = result.find(u"<file_error");
  if (record == xml::XmlString::npos) return 0;
  const std::size_t n = result.find(u" n=\"", record);
  if (n == xml::XmlString::npos) return 0;
  long code = 0;
  for (std::size_t i = n + 4; i < result.size() && result[i] >= u'0' && result[i] <= u'9'; ++i) {
    code = code * 10 + (result[i] - u'0');
  }
  return code;
}

// The temporary file: the one GetTempFileNameW creates, or, when it creates
// none (or what it created no longer looks like its own), a fallback name
// created exclusively. False with the path tried and the error when no file
// could be had at all.
bool CreateTemporaryFile(const std::wstring& folder, FallbackNameSource& names, AuditFile& file, DWORD& error) {
  wchar_t created[kPathChars] = {};
  // GetTempFileNameW takes a folder of at most MAX_PATH - 14 units, so that
  // "\tmpXXXX.tmp" fits behind it in the buffer. Windows refuses a longer one;
  // an implementation that does not (Wine 8) writes past the buffer. A longer
  // folder goes straight to the fallback name, as a refusal would.
  if (folder.size() <= kPathChars - 14 && Platform().getTempFileName(folder.c_str(), L"tmp", 0, created) != 0) {
    const std::wstring path = folder + L"\\" + ::PathFindFileNameW(created);
    if (file.OpenCreatedEmpty(path)) return true;
  }
  for (int attempt = 0; attempt < kAuditNameAttempts; ++attempt) {
    if (file.CreateNew(folder + names.Next())) return true;
    error = ::GetLastError();
    if (!IsNameTaken(error)) return false;
  }
  return false;
}

// Moves the written file to the "xml" form of its name. When that name is
// taken (the collector is behind), the file moves on to a fresh fallback name
// and its "xml" form, so that a finished record is never stranded.
bool MoveToFinalName(const std::wstring& folder, FallbackNameSource& names, AuditFile& file,
                     std::wstring& finalPath, DWORD& error) {
  for (int attempt = 0; attempt < kAuditNameAttempts; ++attempt) {
    if (attempt > 0) {
      const std::wstring temporaryPath = folder + names.Next();
      if (!file.MoveTo(temporaryPath)) {
        error = ::GetLastError();
        if (!IsNameTaken(error)) return false;
        continue;
      }
    }
    finalPath = folder + FinalAuditName(file.path().substr(folder.size()));
    if (file.MoveTo(finalPath)) return true;
    error = ::GetLastError();
    if (!IsNameTaken(error)) return false;
  }
  return false;
}

}  // namespace

void WriteAuditXMLFile(const AuditRecordList& records, const std::wstring& recordName, const std::wstring& folder) {
  xml::XmlDoc doc;
  BuildAuditDocument(doc, records, recordName);

  FallbackNameSource names;
  AuditFile file;
  DWORD error = 0;
  if (!CreateTemporaryFile(folder, names, file, error)) {
    // Nowhere to write (a missing folder, say): reported as the move that
    // could not happen.
    LogMoveFailure(error, file.path(), folder + FinalAuditName(file.path().substr(folder.size())));
    return;
  }

  if ((doc.docFlags & (xml::ReadMode | xml::WriteMode)) == 0 && !file.Save(doc.text, doc.result, doc.docFlags)) {
    // Half a record must not reach the collector as a finished one.
    DebugLog(kLogDebug, L"KVR WriteAuditXMLFile save failed %d %s", static_cast<int>(SavedErrorCode(doc.result)),
             file.path().c_str());
    file.Remove();
    return;
  }

  std::wstring finalPath;
  if (!MoveToFinalName(folder, names, file, finalPath, error)) {
    LogMoveFailure(error, file.path(), finalPath.empty() ? folder + FinalAuditName(file.path().substr(folder.size()))
                                                         : finalPath);
    file.Remove();
  }
}

DWORD WINAPI AuditWriterThread(LPVOID parameter) {
  std::unique_ptr<AuditWriteJob> job(static_cast<AuditWriteJob*>(parameter));
  try {
    WriteAuditXMLFile(job->records, job->recordName, job->auditFolder);
  } catch (...) {
    // Only allocation can throw here; the record is lost, and says so.
    DebugLog(kLogDebug, L"KVR WriteAuditXMLFile out of memory");
  }
  job.reset();

  UniqueHandle signal(::OpenEventW(EVENT_ALL_ACCESS, FALSE, AuditLogSignal));
  if (signal) {
    ::SetEvent(signal.get());
  } else {
    DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl 打开日志信号失败");
  }
  return 0;
}

}  // namespace zr
