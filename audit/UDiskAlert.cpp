// The removable-media alert (see UDiskAlert.h).
#include "audit/UDiskAlert.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "audit/AuditRecord.h"
#include "AuditWriterPool.h"
#include "log/BoundaryGuard.h"
#include "log/DebugLog.h"
#include "audit/AuditPlatform.h"
#include "ReporterIdentity.h"
#include "environment/SessionUser.h"

namespace zr {

namespace {

constexpr const wchar_t* kAlertRecordName = L"UDiskOperationAlertRecord";

// The local time of the record as 14 digits, YYYYMMDDhhmmss.
std::wstring TimeText() {
  std::tm local = {};
  if (!AuditCalls().toLocalTime(AuditCalls().calendarTime(), local)) local = std::tm{};
  char digits[32] = {};
  std::snprintf(digits, sizeof(digits), "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::wstring(digits, digits + std::char_traits<char>::length(digits));
}

void Report(const std::wstring& vid, const std::wstring& pid, const std::wstring& serial,
            const std::wstring& actions) {
  ReporterIdentity& identity = ModuleReporterIdentity();
  const int refreshed = RefreshReporterIdentity(identity);
  DWORD tokenError = 0;
  switch (CallingThreadIdentity(tokenError)) {
    case ThreadIdentity::kImpersonating:
      // A revert that failed during the refresh left this thread as the
      // session user: nothing more is done under that identity, and the
      // loop ends the thread.
      return;
    case ThreadIdentity::kUnknown:
      // The refresh would not run under an identity it cannot tell; the
      // record is lost, and the line says why.
      DebugLog(kLogDebug, L"KVR ReportUDiskAlert thread identity unknown %d, record not written",
               static_cast<int>(tokenError));
      return;
    case ThreadIdentity::kOwn:
      break;
  }
  if (refreshed != kReporterReady) {
    // No audit folder (or no memory to find it): the record cannot be
    // written, which the audit trail must not pass over in silence.
    DebugLog(kLogDebug, L"KVR ReportUDiskAlert no reporter identity, record not written");
    return;
  }

  const std::wstring time = TimeText();
  auto record = std::make_unique<AuditRecord>();
  record->Add(L"Time", time);
  record->Add(L"User", identity.userName);
  record->Add(L"VID", vid);
  record->Add(L"PID", pid);
  record->Add(L"SerialNumber", serial);
  record->Add(L"Actions", actions);

  auto job = std::make_unique<AuditWriteJob>();
  job->recordName = kAlertRecordName;
  job->auditFolder = identity.auditFolder;
  job->auditBase = identity.auditBase;
  job->records.push_back(std::move(record));

  DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl Alert %s=%s %s=%s %s=%s %s=%s %s=%s %s=%s", L"Time", time.c_str(),
           L"User", identity.userName.c_str(), L"VID", vid.c_str(), L"PID", pid.c_str(), L"SerialNumber",
           serial.c_str(), L"Actions", actions.c_str());

  DWORD error = 0;
  switch (SubmitAuditJob(std::move(job), error)) {
    case AuditSubmission::kQueueFull:
      DebugLog(kLogDebug, L"KVR ReportUDiskAlert writer queue full, record not written");
      break;
    case AuditSubmission::kNotStarted:
      DebugLog(kLogDebug, L"KVR ReportUDiskAlert writer thread not started %d, record not written",
               static_cast<int>(error));
      break;
    case AuditSubmission::kStarted:
    case AuditSubmission::kQueued:
      break;
  }
}

}  // namespace

void ReportUDiskAlert(std::wstring VID, std::wstring PID, std::wstring SerialNumber, std::wstring Actions) {
  // Out of memory before the writer started: nothing was handed over, and
  // the record is lost; say so like a writer that cannot save it.
  RunGuarded([&] { Report(VID, PID, SerialNumber, Actions); },
             [] { DebugLog(kLogDebug, L"KVR ReportUDiskAlert failed, record not written"); });
}

}  // namespace zr
