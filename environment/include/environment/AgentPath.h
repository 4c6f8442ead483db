// Where the agent lives. Every folder the module touches is derived from the
// registry value that names the installation folder, read anew on each call
// so that a reinstall elsewhere takes effect without a restart.
#pragma once

#include <cstddef>

#include "environment/BoundedText.h"

namespace zr {

// Selectors the module itself uses; the resolver understands 0 to 38.
enum AgentFolder : unsigned {
  kInstallFolder = 0,
  kLocalSettingsFolder = 17,
  kAuditLogFolder = 21,
  kSessionTempFolder = 25,
};

enum AgentPathResult : int {
  kPathResolved = 0,
  kPathUnavailable = -2,  // no key or value, a value that is no absolute folder,
                          // selector out of range, or no room
  kPathNoUserName = -3,   // per-user fallback needed and nobody to name
};

// Fills `buffer` with the folder for `selector`, terminated. "InstallPath"
// must start with a drive letter, a colon and a backslash, or with two
// backslashes; an empty or relative value is refused like a missing one. A path that would
// not fit the buffer with its terminator gives -2 rather than a shortened
// path, which would name a different folder. After a failure the buffer's
// content is unspecified.
int ResolveAgentPath(wchar_t (&buffer)[kPathChars], unsigned selector);

// Selector 21, the audit-log folder, with the length of its base: the
// leading part that the session user cannot make, replace or redirect (the
// configured "TempPath" folder, or the user's profile folder, which only the
// system makes). What follows the base belongs to the user, so the audit
// writer checks it before it writes there. A "TempPath" that is not absolute
// counts as not set.
//
// Without "TempPath", selectors 21 to 28 are built on the profile folder that
// the system records for the user's token (ProfileList, see UserProfile.h):
// the thread's own, or for SYSTEM the session user's. Without such a record,
// or one that cannot be read or is not absolute, on "<drive>:\Users\<name>"
// of the system drive.
int ResolveAuditLogFolder(wchar_t (&buffer)[kPathChars], std::size_t& baseLength);

}  // namespace zr
