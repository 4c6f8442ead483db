// The audit file writer (see AuditWriter.h).
#include "AuditWriter.h"

#include <memory>

#include "AuditDocument.h"
#include "AuditFile.h"
#include "AuditFolder.h"
#include "AuditFileName.h"
#include "environment/ControlSignals.h"
#include "log/BoundaryGuard.h"
#include "log/DebugLog.h"
#include "audit/AuditPlatform.h"
#include "environment/UniqueResource.h"

namespace zr {

namespace {

bool IsNameTaken(DWORD error) { return ClassifyFileError(error) == FileErrorClass::kExists; }

// The three lines of a file that could not be given its final name.
void LogMoveFailure(DWORD error, const std::wstring& temporaryPath, const std::wstring& finalPath) {
  DebugLog(kLogDebug, MoveFailureLine(error));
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

// The temporary file: the one the temporary-name call creates, or, when it
// creates none (or what it created no longer looks like its own), a fallback
// name created exclusively. False with the name tried and the error when no
// file could be had at all.
bool CreateTemporaryFile(HANDLE folder, FallbackNameSource& names, AuditFile& file, DWORD& error) {
  wchar_t created[16] = {};
  if (AuditCalls().getTempFileName(folder, L"tmp", 0, created) != 0) {
    created[15] = L'\0';
    if (file.OpenCreatedEmpty(L"\\" + std::wstring(created))) return true;
  }
  for (int attempt = 0; attempt < kAuditNameAttempts; ++attempt) {
    if (file.CreateNew(names.Next())) return true;
    error = ::GetLastError();
    if (!IsNameTaken(error)) return false;
  }
  return false;
}

// Moves the written file to the "xml" form of its name. When that name is
// taken (the collector is behind), the file moves on to a fresh fallback name
// and its "xml" form. False with the error and the path of the move that
// failed last; the file then keeps the name it has.
bool MoveToFinalName(FallbackNameSource& names, AuditFile& file, std::wstring& target, DWORD& error) {
  for (int attempt = 0; attempt < kAuditNameAttempts; ++attempt) {
    if (attempt > 0) {
      const std::wstring fresh = names.Next();
      target = file.PathOf(fresh);
      if (!file.MoveTo(fresh)) {
        error = ::GetLastError();
        if (!IsNameTaken(error)) return false;
        continue;
      }
    }
    const std::wstring finalName = FinalAuditName(file.name());
    target = file.PathOf(finalName);
    if (file.MoveTo(finalName)) return true;
    error = ::GetLastError();
    if (!IsNameTaken(error)) return false;
  }
  return false;
}

}  // namespace

const wchar_t* MoveFailureLine(DWORD error) {
  switch (ClassifyFileError(error)) {
    case FileErrorClass::kAccess: return L"KVR WriteAuditXMLFile EACCES";
    case FileErrorClass::kNotFound: return L"KVR WriteAuditXMLFile ENOENT";
    case FileErrorClass::kInvalid: return L"KVR WriteAuditXMLFile EINVAL";
    default: return L"KVR WriteAuditXMLFile other error";
  }
}

void WriteAuditXMLFile(const AuditRecordList& records, const std::wstring& recordName, const std::wstring& folder,
                       const std::wstring& base) {
  xml::XmlDoc doc;
  BuildAuditDocument(doc, records, recordName);

  FallbackNameSource names;
  AuditFolder audit;
  DWORD error = 0;
  switch (audit.Open(base, folder, error)) {
    case AuditFolder::Verdict::kRefused:
      // Reached through a link that the folder's user could have planted:
      // nothing is created there.
      DebugLog(kLogDebug, L"KVR WriteAuditXMLFile audit folder refused %s", folder.c_str());
      return;
    case AuditFolder::Verdict::kMissing: {
      // Nowhere to write: reported as the move of a fallback name that could
      // not happen, which is what a missing folder gives.
      const std::wstring name = names.Next();
      LogMoveFailure(error, folder + name, folder + FinalAuditName(name));
      return;
    }
    case AuditFolder::Verdict::kOpen:
      break;
  }

  AuditFile file(audit.handle(), folder);
  if (!CreateTemporaryFile(audit.handle(), names, file, error)) {
    LogMoveFailure(error, file.path(), file.PathOf(FinalAuditName(file.name())));
    return;
  }

  if ((doc.docFlags & (xml::ReadMode | xml::WriteMode)) == 0 && !file.Save(doc.text, doc.result, doc.docFlags)) {
    // Half a record must not reach the collector as a finished one.
    DebugLog(kLogDebug, L"KVR WriteAuditXMLFile save failed %d %s", static_cast<int>(SavedErrorCode(doc.result)),
             file.path().c_str());
    file.Remove();
    return;
  }
  // On disk before it takes the name the collector trusts: after a power
  // cut, an "xml" name never stands for missing data.
  if (!file.Flush()) {
    DebugLog(kLogDebug, L"KVR WriteAuditXMLFile save failed %d %s", static_cast<int>(::GetLastError()),
             file.path().c_str());
    file.Remove();
    return;
  }

  std::wstring target;
  if (!MoveToFinalName(names, file, target, error)) {
    // The record is complete: it stays under the name it has, where support
    // can still recover it, and the lines name that move.
    LogMoveFailure(error, file.path(), target);
  }
}

DWORD WINAPI AuditWriterThread(LPVOID parameter) {
  std::unique_ptr<AuditWriteJob> job(static_cast<AuditWriteJob*>(parameter));
  // Only allocation can throw here; the record is lost, and says so.
  RunGuarded([&] { WriteAuditXMLFile(job->records, job->recordName, job->auditFolder, job->auditBase); },
             [] { DebugLog(kLogDebug, L"KVR WriteAuditXMLFile out of memory"); });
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
