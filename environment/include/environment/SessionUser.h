// The interactive user, taken to be the owner of the shell process
// (explorer.exe) at the console. The host may run as SYSTEM, whose own name
// says nothing about the person at the machine.
#pragma once

#include <windows.h>

#include "environment/BoundedText.h"
#include "environment/UniqueResource.h"

namespace zr {

// Opens the shell process's token (TOKEN_ALL_ACCESS). The shell is an
// explorer.exe whose image is the Windows folder's own, in the session of the
// physical console, the first such in snapshot order: on a terminal server or
// with fast user switching the first explorer.exe may be another user's, or
// any program that a user named so. Without one (nobody at the console), the
// first explorer.exe. True with `token` owning it; false with `token` empty.
bool OpenSessionUserToken(UniqueHandle& token);

// The account name (without domain) of the shell's user. False leaves
// `name` untouched.
bool GetSessionUserName(wchar_t (&name)[kPathChars]);

// USERDOMAIN and USERNAME of "Volatile Environment", read while impersonating
// the shell's user. True only when both were read and the thread reverted to
// its own identity. Should RevertToSelf fail, the result is false and the
// thread is left impersonating: CallingThreadIdentity() then says so.
bool ReadSessionUserEnvironment(wchar_t (&domain)[kPathChars], wchar_t (&user)[kPathChars]);

// The calling thread's own user name; when the thread runs as SYSTEM, whose
// name says nothing about the person at the machine, the session user's
// instead. Empty when neither can be named.
void ThreadOrSessionUserName(wchar_t (&name)[kPathChars]);

// The same user with the token the name was taken from (TOKEN_QUERY at
// least): the thread's own token, or for SYSTEM the shell's. `token` stays
// empty when the name is empty or the token cannot be opened.
void ThreadOrSessionUser(wchar_t (&name)[kPathChars], UniqueHandle& token);

enum class ThreadIdentity {
  kOwn,            // the process's own identity
  kImpersonating,  // another user's (a revert that failed)
  kUnknown,        // the thread's token cannot be told: OpenThreadToken failed otherwise
};

// Whom the calling thread runs as. For kUnknown, `error` receives the error
// OpenThreadToken gave; otherwise 0.
ThreadIdentity CallingThreadIdentity(DWORD& error);

// True while the calling thread is not surely under the process's own
// identity: impersonating, or its identity cannot be told.
bool CallingThreadImpersonates();

}  // namespace zr
