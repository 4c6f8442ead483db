// The audit folder, opened and verified (see AuditFolder.h).
#include "AuditFolder.h"

#include <vector>

#include "audit/AuditPlatform.h"
#include "environment/FolderRelativeFile.h"
#include "environment/TextCompare.h"

namespace zr {

namespace {

// The folder stays the user's: they may still rename or remove it.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name under a file is not found, as a file in a missing folder is not.
DWORD AsMissingFolder(DWORD error) { return error == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : error; }

}  // namespace

bool FinalPathOf(HANDLE handle, std::wstring& path, DWORD& error) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = AuditCalls().getFinalPathName(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      error = ::GetLastError();
      if (error == 0) error = ERROR_GEN_FAILURE;
      return false;
    }
    if (n < buffer.size()) {
      path.assign(buffer.data(), n);
      return true;
    }
    buffer.resize(n + 1);
  }
  // Longer again at the second call: the path changed while it was read.
  error = ERROR_INSUFFICIENT_BUFFER;
  return false;
}

AuditFolder::Verdict AuditFolder::Open(const std::wstring& base, const std::wstring& folder, DWORD& error) {
  folder_.reset();
  std::size_t from = base.size();
  if (base.empty() || folder.compare(0, from, base) != 0) return Verdict::kRefused;
  while (from < folder.size() && folder[from] == L'\\') ++from;
  const std::wstring below = folder.substr(from);
  if (below.empty()) return Verdict::kRefused;

  const UniqueFileHandle baseHandle(::CreateFileW(base.c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE,
                                                  kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                  nullptr));
  if (!baseHandle) {
    error = AsMissingFolder(::GetLastError());
    return Verdict::kMissing;
  }
  // Opened from the base's handle: a base swapped after its open changes
  // nothing either.
  HANDLE opened = nullptr;
  error = OpenRelative(baseHandle.get(), below, FILE_ADD_FILE | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kShareAll,
                       RelativeDisposition::kOpenExisting, kRelativeFolder, opened);
  UniqueHandle audit(opened);
  if (error != 0) {
    error = AsMissingFolder(error);
    return Verdict::kMissing;
  }

  // A link below the base shows in the folder's final path, which then is
  // not the base's followed by the names between them. A path that cannot
  // be read proves nothing either way: the folder is not used, and that is
  // not said to be a link.
  std::wstring expected, actual;
  if (!FinalPathOf(baseHandle.get(), expected, error) || !FinalPathOf(audit.get(), actual, error)) {
    return Verdict::kUnreadable;
  }
  if (expected.back() != L'\\') expected += L'\\';
  expected += below;
  if (!SameTextIgnoringCase(expected, actual)) return Verdict::kRefused;
  folder_ = std::move(audit);
  return Verdict::kOpen;
}

}  // namespace zr
