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

// The temporary file: the one the temporary-name call creates, or, when it
// creates none, a fallback name created exclusively; either way held from
// that create on. False with the name tried and the error when no file could
// be had at all.
bool CreateTemporaryFile(FallbackNameSource& names, AuditFile& file, DWORD& error) {
  if (file.CreateTemporary()) return true;
  for (int attempt = 0; attempt < kAuditNameAttempts; ++attempt) {
    if (file.CreateNew(names.Next())) return true;
    error = ::GetLastError();
    if (!IsNameTaken(error)) return false;
  }
  return false;
}

// A file that could not be written completely goes, through its handle, with
// the line that says so; a removal that fails names the file it leaves.
void DiscardIncomplete(AuditFile& file, DWORD error) {
  DebugLog(kLogDebug, L"KVR WriteAuditXMLFile save failed %d %s", static_cast<int>(error), file.path().c_str());
  const DWORD removal = file.Remove();
  if (removal != 0) {
    DebugLog(kLogDebug, L"KVR WriteAuditXMLFile remove failed %d %s", static_cast<int>(removal), file.path().c_str());
  }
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
    case AuditFolder::Verdict::kUnreadable:
      // Where the folder really is cannot be told, so it is not used.
      DebugLog(kLogDebug, L"KVR WriteAuditXMLFile audit folder unreadable %d %s", static_cast<int>(error),
               folder.c_str());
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

  // Whatever leaves this scope without Leave() is removed through its handle.
  AuditFile file(audit.handle(), folder);
  if (!CreateTemporaryFile(names, file, error)) {
    LogMoveFailure(error, file.path(), file.PathOf(FinalAuditName(file.name())));
    return;
  }

  if ((doc.docFlags & (xml::ReadMode | xml::WriteMode)) == 0) {
    const DWORD saveError = file.Save(doc.text, doc.result, doc.docFlags);
    // Half a record must not reach the collector as a finished one.
    if (saveError != 0) {
      DiscardIncomplete(file, saveError);
      return;
    }
  }
  // On disk before it takes the name the collector trusts: after a power
  // cut, an "xml" name never stands for missing data.
  if (!file.Flush()) {
    DiscardIncomplete(file, ::GetLastError());
    return;
  }

  std::wstring target;
  if (!MoveToFinalName(names, file, target, error)) {
    // The record is complete: it stays under the name it has, where support
    // can still recover it, and the lines name that move.
    LogMoveFailure(error, file.path(), target);
  }
  file.Leave();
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
