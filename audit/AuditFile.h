// One audit file on disk, held by the handle that created it. The audit
// folder may be a user's own temporary folder while the module runs as the
// local system account, so any name in it may have been planted by that user
// (a file of theirs, a hard link to someone else's). The file is therefore
// created exclusively, never closed and opened again, and only ever written,
// moved and removed through the handle of that create, named only relative to
// the audit folder's handle: never through a path that might by then lead
// somewhere else.
#pragma once

#include <windows.h>

#include <string>

#include "environment/UniqueResource.h"
#include "xml/XmlTypes.h"

namespace zr {

// Names are given as the writer builds them, with a leading backslash
// ("\tmp8A3C.tmp"), and always taken relative to the folder's handle.
class AuditFile {
 public:
  // `folder` holds the audit folder, whose path `folderPath` is (for the
  // lines that name the file); both outlive this object.
  AuditFile(HANDLE folder, std::wstring folderPath) : folder_(folder), folderPath_(std::move(folderPath)) {}
  // A file that was not left in place (Leave) is removed through its handle,
  // so that nothing half made stays behind on any path, an exception's too.
  ~AuditFile();
  AuditFile(const AuditFile&) = delete;
  AuditFile& operator=(const AuditFile&) = delete;

  // Creates a temporary name as GetTempFileNameW does ("tmp", hex, ".tmp",
  // exclusively), in the folder, and keeps the handle of that create. False
  // with the last error set.
  bool CreateTemporary();
  // Creates `name` exclusively: fails on any existing name, file or link.
  bool CreateNew(const std::wstring& name);

  // Saves the document text as SaveTextFile would (encoding, marks, records)
  // through this handle. 0, or the Win32 error that stopped it, with the
  // records in `result`.
  DWORD Save(const xml::XmlString& text, xml::XmlString& result, std::int32_t& docFlags);
  // Puts the file's data on disk. False with the last error set.
  bool Flush();

  // Renames the file to `name` without replacing anything there. False with
  // the last error set.
  bool MoveTo(const std::wstring& name);
  // Deletes the file this handle holds, whatever name it now has. 0, or the
  // Win32 error with which it stays under its name.
  DWORD Remove();
  // Closes the handle and leaves the file where it is, under its name.
  void Leave();

  // The name the file has, or was last meant to get, and its full path.
  const std::wstring& name() const { return name_; }
  std::wstring path() const { return PathOf(name_); }
  std::wstring PathOf(const std::wstring& name) const { return folderPath_ + name; }

 private:
  HANDLE folder_;
  std::wstring folderPath_;
  UniqueHandle handle_;
  std::wstring name_;
};

// The class of error that a failed create or move gives, as the C runtime's
// rename would report it (CrtErrnoOf).
enum class FileErrorClass { kAccess, kNotFound, kInvalid, kExists, kOther };
FileErrorClass ClassifyFileError(DWORD error);

// The error code of a save's "file_error" record in `result` (its "n", in
// signed decimal as the record writes it), or 0 when there is none that reads
// as a 32-bit code.
DWORD SavedErrorCode(const xml::XmlString& result);

}  // namespace zr
