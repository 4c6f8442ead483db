// File calls that name a file relative to an open folder handle. A path is
// resolved anew by every call that takes it, so a link planted or swapped in
// between two calls sends the second one elsewhere; a name relative to a
// folder's handle stays in the folder that handle holds, whatever becomes of
// the path that led there. Windows takes a root folder for a name only at the
// native layer (NtCreateFile, NtSetInformationFile), so these go through it.
#pragma once

#include <windows.h>

#include <string>

namespace zr {

// How OpenRelative treats an existing name.
enum class RelativeDisposition : ULONG {
  kOpenExisting = 1,  // FILE_OPEN
  kCreateNew = 2,     // FILE_CREATE: fails on any existing name, file or link
};

// What OpenRelative opens, and how.
enum RelativeOptions : ULONG {
  kRelativeFolder = 0x00000001,        // FILE_DIRECTORY_FILE: only a folder
  kRelativeFile = 0x00000040,          // FILE_NON_DIRECTORY_FILE: only a file
  kRelativeNoLinkFollow = 0x00200000,  // FILE_OPEN_REPARSE_POINT
};

// Opens or creates `name` (no leading backslash; it may hold several
// folders) below the folder that `root` holds, for synchronous I/O. 0 with
// `handle` set (the caller closes it), or a Win32 error with `handle` null.
DWORD OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                   RelativeDisposition disposition, ULONG options, HANDLE& handle);

// Renames the open `file` (opened with DELETE access) to `name` in the folder
// that `folder` holds, replacing nothing. 0 or a Win32 error.
DWORD RenameRelative(HANDLE file, HANDLE folder, LPCWSTR name);

// GetTempFileNameW's way with a folder given by its handle: creates the empty
// file "<prefix><hex>.tmp" (the prefix's first three characters, one to four
// upper-case hex digits) exclusively in that folder, trying the numbers from
// the tick count on, with `access` and `share`, and hands over the handle of
// that create in `file` (the caller closes it): the file is never closed and
// opened again, so no other file can be put in its place in between. `name`
// (at least 16 units) receives the file name alone. The number, or 0 with the
// last error set and `file` null.
UINT CreateTempFileIn(HANDLE folder, LPCWSTR prefix, ACCESS_MASK access, ULONG share, LPWSTR name, HANDLE& file);

}  // namespace zr
