// Audit files held by handle (see AuditFile.h).
#include "AuditFile.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "TextFile.h"

namespace zr {

namespace {

// Write for the content, delete for moving and removing through the handle.
constexpr DWORD kAccess = GENERIC_WRITE | DELETE;

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using UniqueStream = std::unique_ptr<std::FILE, StreamCloser>;

// A C stream over a duplicate of `handle`: closing the stream closes only the
// duplicate, so the file stays held by the original for the move.
UniqueStream StreamOver(HANDLE handle) {
  UniqueHandle duplicate;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, duplicate.put(), 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(duplicate.get()), _O_WRONLY | _O_BINARY);
  if (fd == -1) return nullptr;
  static_cast<void>(duplicate.release());  // the descriptor owns it now
  UniqueStream stream(_fdopen(fd, "wb"));
  if (!stream) _close(fd);
  return stream;
}

}  // namespace

bool AuditFile::CreateNew(const std::wstring& path) {
  handle_.reset(::CreateFileW(path.c_str(), kAccess, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  path_ = path;
  return handle_.valid();
}

bool AuditFile::OpenCreatedEmpty(const std::wstring& path) {
  handle_.reset(::CreateFileW(path.c_str(), kAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  path_ = path;
  if (!handle_) return false;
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

bool AuditFile::MoveTo(const std::wstring& path) {
  const std::size_t nameBytes = path.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, path.data(), nameBytes);
  if (!::SetFileInformationByHandle(handle_.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
    return false;
  }
  path_ = path;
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
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileErrorClass::kExists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return FileErrorClass::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
      return FileErrorClass::kAccess;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
      return FileErrorClass::kInvalid;
    default:
      // The range from "write protected" to "sharing buffer exceeded" is
      // access denied to the C runtime as well.
      if (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED) return FileErrorClass::kAccess;
      return FileErrorClass::kOther;
  }
}

}  // namespace zr
