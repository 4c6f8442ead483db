// The errno that the C runtime's rename gives for a Win32 error, and back.
// The audit writer moves its files through a handle, not through _wrename,
// but its lines name a failed move as _wrename's errno would, which is what
// the people who read them know.
#pragma once

#include <windows.h>

namespace zr {

// The C runtime's own mapping (its table of listed errors, the range it takes
// for access denied, the range of executable-format errors); every error it
// does not list gives EINVAL.
int CrtErrnoOf(DWORD error);

// The other way, for a runtime call that left only its errno (a stream that
// could not be made over a handle): the Win32 error that names it;
// ERROR_GEN_FAILURE for any other errno, and for none.
DWORD Win32ErrorOfCrtErrno(int errnoValue);

}  // namespace zr
