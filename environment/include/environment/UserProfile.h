// Where a user's profile folder is. Only the system makes profile folders,
// and it records each one under the user's SID in ProfileList. A folder built
// from the account name is often not it: a domain account's profile is
// "<name>.<DOMAIN>" or "<name>.000", or lies on another volume, and the bare
// name may be another account's profile.
#pragma once

#include <windows.h>

#include "environment/BoundedText.h"

namespace zr {

// The profile folder of the user that `token` (opened with TOKEN_QUERY)
// names: "ProfileImagePath" of HKLM\...\ProfileList\<SID> in the 64-bit view,
// expanded when it is REG_EXPAND_SZ. False, with `folder` unspecified, when
// there is no such entry, it cannot be read, is no string, or does not fit
// 260 units with its terminator.
bool ReadUserProfileFolder(HANDLE token, wchar_t (&folder)[kPathChars]);

}  // namespace zr
