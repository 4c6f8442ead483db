// Audit files held by handle (see AuditFile.h).
#include "AuditFile.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "CrtErrno.h"
#include "environment/FolderRelativeFile.h"
#include "audit/AuditPlatform.h"
#include "environment/UniqueResource.h"
#include "xml/TextFile.h"

namespace zr {

namespace {

// Write for the content, delete for moving and removing through the handle,
// attributes for the flush and the disposition.
constexpr DWORD kAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;
// The collector may read a file while it is written; nobody may write,
// rename or delete it but this handle.
constexpr ULONG kShare = FILE_SHARE_READ;

// The Win32 error behind a C runtime call that failed: the runtime's own
// record of it where it kept one, else its errno.
DWORD CrtCallError() {
  const unsigned long recorded = _doserrno;
  return recorded != 0 ? static_cast<DWORD>(recorded) : Win32ErrorOfCrtErrno(errno);
}

// A C stream over a duplicate of `handle`: closing the stream closes only the
// duplicate, so the file stays held by the original for the move. Null with
// `error` set when the stream cannot be made (the runtime's table of
// descriptors full, no memory).
UniqueStream StreamOver(HANDLE handle, DWORD& error) {
  UniqueHandle duplicate;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, duplicate.put(), 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    error = ::GetLastError();
    return {};
  }
  _doserrno = 0;
  errno = 0;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(duplicate.get()), _O_WRONLY | _O_BINARY);
  if (fd == -1) {
    error = CrtCallError();
    return {};
  }
  static_cast<void>(duplicate.release());  // the descriptor owns it now
  _doserrno = 0;
  errno = 0;
  UniqueStream stream(_fdopen(fd, "wb"));
  if (!stream) {
    error = CrtCallError();
    _close(fd);
  }
  return stream;
}

}  // namespace

AuditFile::~AuditFile() {
  if (handle_) static_cast<void>(Remove());
}

bool AuditFile::CreateTemporary() {
  handle_.reset();
  wchar_t created[16] = {};
  HANDLE file = nullptr;
  const UINT number = AuditCalls().createTempFile(folder_, L"tmp", kAccess, kShare, created, file);
  const DWORD error = ::GetLastError();
  handle_.reset(number != 0 ? file : nullptr);
  if (!handle_) {
    ::SetLastError(error);
    return false;
  }
  created[15] = L'\0';
  name_ = L"\\" + std::wstring(created);
  return true;
}

bool AuditFile::CreateNew(const std::wstring& name) {
  handle_.reset();
  name_ = name;
  HANDLE created = nullptr;
  const DWORD error =
      OpenRelative(folder_, name.substr(1), kAccess, kShare, RelativeDisposition::kCreateNew, kRelativeFile, created);
  handle_.reset(created);
  ::SetLastError(error);
  return error == 0;
}

DWORD AuditFile::Save(const xml::XmlString& text, xml::XmlString& result, std::int32_t& docFlags) {
  DWORD error = 0;
  UniqueStream stream = StreamOver(handle_.get(), error);
  if (!stream) return error;
  const bool saved = xml::SaveTextStream(stream.get(), text, &result, &docFlags);
  _doserrno = 0;
  errno = 0;
  const bool closed = std::fclose(stream.release()) == 0;
  if (!saved) {
    error = SavedErrorCode(result);
    // A write that failed without the system saying why.
    return error != 0 ? error : ERROR_WRITE_FAULT;
  }
  return closed ? 0 : CrtCallError();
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

DWORD AuditFile::Remove() {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  const DWORD error =
      ::SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition, sizeof(disposition))
          ? 0
          : ::GetLastError();
  handle_.reset();  // the file goes when its last handle closes
  return error;
}

void AuditFile::Leave() { handle_.reset(); }

FileErrorClass ClassifyFileError(DWORD error) {
  switch (CrtErrnoOf(error)) {
    case EEXIST: return FileErrorClass::kExists;
    case ENOENT: return FileErrorClass::kNotFound;
    case EACCES: return FileErrorClass::kAccess;
    case EINVAL: return FileErrorClass::kInvalid;
    default: return FileErrorClass::kOther;
  }
}

DWORD SavedErrorCode(const xml::XmlString& result) {
  const std::size_t record = result.find(u"<file_error");
  if (record == xml::XmlString::npos) return 0;
  const std::size_t n = result.find(u" n=\"", record);
  if (n == xml::XmlString::npos) return 0;
  std::size_t i = n + 4;
  const bool negative = i < result.size() && result[i] == u'-';
  if (negative) ++i;
  // Ten digits hold every 32-bit code; the sum stays far inside 64 bits.
  std::uint64_t code = 0;
  std::size_t digits = 0;
  for (; i < result.size() && result[i] >= u'0' && result[i] <= u'9'; ++i) {
    if (++digits > 10) return 0;
    code = code * 10 + static_cast<std::uint64_t>(result[i] - u'0');
  }
  if (digits == 0 || i >= result.size() || result[i] != u'"') return 0;
  if (negative ? code > 0x80000000u : code > 0xFFFFFFFFu) return 0;
  // A negative number is the code written as a signed 32-bit value.
  return static_cast<DWORD>(negative ? 0x100000000u - code : code);
}

}  // namespace zr
