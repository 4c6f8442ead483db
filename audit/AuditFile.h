// One audit file on disk, held by the handle that created it. The audit
// folder may be a user's own temporary folder while the module runs as the
// local system account, so any name in it may have been planted by that user
// (a file of theirs, a hard link to someone else's). The file is therefore
// only ever written, moved and removed through this handle: never through a
// name that might by then lead somewhere else.
#pragma once

#include <windows.h>

#include <string>

#include "UniqueResource.h"
#include "XmlTypes.h"

namespace zr {

class AuditFile {
 public:
  // Creates `path` exclusively: fails on any existing name, file or link.
  bool CreateNew(const std::wstring& path);
  // Opens the empty file that GetTempFileNameW has just created at `path`,
  // without following a link, and keeps it only if it is still what that
  // call made: a regular file with one link and no content.
  bool OpenCreatedEmpty(const std::wstring& path);

  // Saves the document text as SaveTextFile would (encoding, marks, records)
  // through this handle. False, with the records in `result`, on failure.
  bool Save(const xml::XmlString& text, xml::XmlString& result, std::int32_t& docFlags);

  // Renames the file to `path` without replacing anything there.
  bool MoveTo(const std::wstring& path);
  // Deletes the file this handle holds, whatever name it now has.
  bool Remove();

  const std::wstring& path() const { return path_; }
  bool isOpen() const { return handle_.valid(); }

 private:
  UniqueFileHandle handle_;
  std::wstring path_;
};

// The class of error that a failed create or move gives, as the C runtime's
// rename would report it.
enum class FileErrorClass { kAccess, kNotFound, kInvalid, kExists, kOther };
FileErrorClass ClassifyFileError(DWORD error);

}  // namespace zr
