// The interactive user, taken to be the owner of the first shell process
// (explorer.exe). The host may run as SYSTEM, whose own name says nothing
// about the person at the machine.
#pragma once

#include "environment/BoundedText.h"
#include "environment/UniqueResource.h"

namespace zr {

// Opens the shell process's token (TOKEN_ALL_ACCESS). True with `token`
// owning it; false with `token` empty.
bool OpenSessionUserToken(UniqueHandle& token);

// The account name (without domain) of the shell's user. False leaves
// `name` untouched.
bool GetSessionUserName(wchar_t (&name)[kPathChars]);

// USERDOMAIN and USERNAME of "Volatile Environment", read while impersonating
// the shell's user. True only when both were read and the thread reverted to
// its own identity. Should RevertToSelf fail, the result is false and the
// thread is left impersonating: CallingThreadImpersonates() then says so.
bool ReadSessionUserEnvironment(wchar_t (&domain)[kPathChars], wchar_t (&user)[kPathChars]);

// The calling thread's own user name; when the thread runs as SYSTEM, whose
// name says nothing about the person at the machine, the session user's
// instead. Empty when neither can be named.
void ThreadOrSessionUserName(wchar_t (&name)[kPathChars]);

// True while the calling thread runs under any identity other than the
// process's own (or its identity cannot be told).
bool CallingThreadImpersonates();

}  // namespace zr
