// Audit files held by handle (see AuditFile.h).
#include "AuditFile.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "CrtErrno.h"
#include "environment/FolderRelativeFile.h"
#include "audit/AuditPlatform.h"
#include "environment/UniqueResource.h"
#include "xml/TextFile.h"

namespace zr {

namespace {

// Write for the content, delete for moving and removing through the handle,
// attributes for the check of what the temporary-name call made.
constexpr DWORD kAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;

// A C stream over a duplicate of `handle`: closing the stream closes only the
// duplicate, so the file stays held by the original for the move.
UniqueStream StreamOver(HANDLE handle) {
  UniqueHandle duplicate;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, duplicate.put(), 0, FALSE, DUPLICATE_SAME_ACCESS)) return {};
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(duplicate.get()), _O_WRONLY | _O_BINARY);
  if (fd == -1) return {};
  static_cast<void>(duplicate.release());  // the descriptor owns it now
  UniqueStream stream(_fdopen(fd, "wb"));
  if (!stream) _close(fd);
  return stream;
}

}  // namespace

bool AuditFile::CreateNew(const std::wstring& name) {
  handle_.reset();
  name_ = name;
  HANDLE created = nullptr;
  const DWORD error = OpenRelative(folder_, name.substr(1), kAccess, FILE_SHARE_READ,
                                   RelativeDisposition::kCreateNew, kRelativeFile, created);
  handle_.reset(created);
  ::SetLastError(error);
  return error == 0;
}

bool AuditFile::OpenCreatedEmpty(const std::wstring& name) {
  handle_.reset();
  name_ = name;
  HANDLE opened = nullptr;
  const DWORD error = OpenRelative(folder_, name.substr(1), kAccess, FILE_SHARE_READ,
                                   RelativeDisposition::kOpenExisting, kRelativeFile | kRelativeNoLinkFollow, opened);
  handle_.reset(opened);
  if (error != 0) {
    ::SetLastError(error);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool unchanged = ::GetFileType(handle_.get()) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandle(handle_.get(), &info) &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                         info.nNumberOfLinks == 1 && info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
  if (!unchanged) {
    handle_.reset();
    ::SetLastError(ERROR_FILE_EXISTS);
  }
  return unchanged;
}

bool AuditFile::Save(const xml::XmlString& text, xml::XmlString& result, std::int32_t& docFlags) {
  UniqueStream stream = StreamOver(handle_.get());
  if (!stream) return false;
  const bool saved = xml::SaveTextStream(stream.get(), text, &result, &docFlags);
  return std::fclose(stream.release()) == 0 && saved;
}

bool AuditFile::Flush() { return AuditCalls().flushFile(handle_.get()) != FALSE; }

bool AuditFile::MoveTo(const std::wstring& name) {
  const DWORD error = AuditCalls().renameFile(handle_.get(), folder_, name.c_str() + 1);
  if (error != 0) {
    ::SetLastError(error);
    return false;
  }
  name_ = name;
  return true;
}

bool AuditFile::Remove() {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  const bool marked =
      ::SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
  handle_.reset();  // the file goes when its last handle closes
  return marked;
}

FileErrorClass ClassifyFileError(DWORD error) {
  switch (CrtErrnoOf(error)) {
    case EEXIST: return FileErrorClass::kExists;
    case ENOENT: return FileErrorClass::kNotFound;
    case EACCES: return FileErrorClass::kAccess;
    case EINVAL: return FileErrorClass::kInvalid;
    default: return FileErrorClass::kOther;
  }
}

}  // namespace zr
