// Who an audit record is reported by, and where audit files go. The folder is
// resolved once and kept for the life of the process; the user is worked out
// anew for every record, so a change of the settings or of the logged-on user
// shows in the next one.
#pragma once

#include <string>

namespace zr {

struct ReporterIdentity {
  std::wstring auditFolder;  // empty until a refresh resolves it
  // The leading part of auditFolder that the session user cannot replace
  // (see ResolveAuditLogFolder); resolved with it.
  std::wstring auditBase;
  std::wstring userName;     // may be empty
};

// The module's one identity record. Its callers take turns: it is refreshed
// and read only by the alerts of the drive scan (on the control thread) and
// of the drive watcher, one at a time (detection/IdentificationTurn.h).
ReporterIdentity& ModuleReporterIdentity();

enum ReporterResult : int {
  kReporterReady = 0,
  kReporterNoFolder = -1,  // the audit-log or the installation folder cannot be resolved
};

// Resolves the audit folder (while unknown) and the reporting user: the
// configured "user" of the communication settings, else the session user's
// volatile environment, else the thread's own account (the shell owner's when
// that is SYSTEM). Never throws.
int RefreshReporterIdentity();
int RefreshReporterIdentity(ReporterIdentity& identity);

}  // namespace zr
