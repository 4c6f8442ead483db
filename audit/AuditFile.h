// One audit file on disk, held by the handle that created it. The audit
// folder may be a user's own temporary folder while the module runs as the
// local system account, so any name in it may have been planted by that user
// (a file of theirs, a hard link to someone else's). The file is therefore
// only ever written, moved and removed through this handle, and named only
// relative to the audit folder's handle: never through a path that might by
// then lead somewhere else.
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

  // Creates `name` exclusively: fails on any existing name, file or link.
  bool CreateNew(const std::wstring& name);
  // Opens the empty file that the temporary-name call has just created as
  // `name`, without following a link, and keeps it only if it is still what
  // that call made: a regular file with one link and no content.
  bool OpenCreatedEmpty(const std::wstring& name);

  // Saves the document text as SaveTextFile would (encoding, marks, records)
  // through this handle. False, with the records in `result`, on failure.
  bool Save(const xml::XmlString& text, xml::XmlString& result, std::int32_t& docFlags);
  // Puts the file's data on disk. False with the last error set.
  bool Flush();

  // Renames the file to `name` without replacing anything there. False with
  // the last error set.
  bool MoveTo(const std::wstring& name);
  // Deletes the file this handle holds, whatever name it now has.
  bool Remove();

  // The name the file has, or was last meant to get, and its full path.
  const std::wstring& name() const { return name_; }
  std::wstring path() const { return PathOf(name_); }
  std::wstring PathOf(const std::wstring& name) const { return folderPath_ + name; }
  bool isOpen() const { return handle_.valid(); }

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

}  // namespace zr
