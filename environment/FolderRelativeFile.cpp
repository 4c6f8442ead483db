// Files named relative to a folder handle (see FolderRelativeFile.h).
#include "environment/FolderRelativeFile.h"

#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <vector>

// Declared by MinGW's winternl.h, not by every toolchain's; ntdll exports it.
extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass);

namespace zr {

namespace {

// FILE_RENAME_INFORMATION and its information class, which not every
// toolchain's winternl.h declares.
struct RenameInformation {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength;
  // The name runs on past this one element; RenameRelative allocates the room for it behind the
  // struct.
  WCHAR FileName[1];
};
constexpr int kFileRenameInformation = 10;

constexpr ULONG kSynchronousIo = 0x00000020;  // FILE_SYNCHRONOUS_IO_NONALERT

// Success and informational statuses are zero or positive and become 0; warnings and errors have
// the top bit set, so they are negative and are translated to a Win32 code.
DWORD ErrorOf(NTSTATUS status) { return status >= 0 ? 0 : ::RtlNtStatusToDosError(status); }

}  // namespace

// Returns 0 or a Win32 error. The handle is null on every failure; on success the caller owns it
// and must close it.
DWORD OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                   RelativeDisposition disposition, ULONG options, HANDLE& handle) {
  handle = nullptr;
  // UNICODE_STRING counts bytes in a USHORT: 32768 characters are 65536 bytes, which the cast
  // below would turn into 0. The limit of 0xFFF0 allows 32760 characters.
  if (name.size() * sizeof(wchar_t) > 0xFFF0) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING unicodeName;
  unicodeName.Buffer = const_cast<PWSTR>(name.c_str());
  unicodeName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicodeName.MaximumLength = unicodeName.Length;
  OBJECT_ATTRIBUTES attributes = {};
  attributes.Length = sizeof(attributes);
  attributes.RootDirectory = root;
  attributes.ObjectName = &unicodeName;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  IO_STATUS_BLOCK io = {};
  HANDLE opened = nullptr;
  // Synchronous I/O needs SYNCHRONIZE in the access mask, so both are added here whatever the
  // caller passes.
  const NTSTATUS status =
      ::NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                     static_cast<ULONG>(disposition), options | kSynchronousIo, nullptr, 0);
  if (status < 0) return ErrorOf(status);
  handle = opened;
  return 0;
}

// An existing file of that name is not replaced: the call fails and its error is returned. The
// handle must have been opened with DELETE access.
DWORD RenameRelative(HANDLE file, HANDLE folder, LPCWSTR name) {
  const std::size_t nameBytes = std::wcslen(name) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(RenameInformation) + nameBytes, 0);
  auto* info = reinterpret_cast<RenameInformation*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = folder;
  // In bytes and without a terminator; this length, not the slightly larger buffer, decides where
  // the name ends.
  info->FileNameLength = static_cast<ULONG>(nameBytes);
  std::memcpy(info->FileName, name, nameBytes);
  IO_STATUS_BLOCK io = {};
  return ErrorOf(::NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()),
                                        static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation)));
}

// The name buffer must hold at least 16 characters. Prefix "abcd" and number 0x1F give
// "abc1F.tmp". Returns the number used, or 0 with an empty name and the last error set.
UINT CreateTempFileIn(HANDLE folder, LPCWSTR prefix, ACCESS_MASK access, ULONG share, LPWSTR name, HANDLE& file) {
  file = nullptr;
  wchar_t stem[4] = {};
  for (int i = 0; i < 3 && prefix[i] != L'\0'; ++i) stem[i] = prefix[i];
  // As the system's call does: start from the tick count and take the
  // first number whose name is free; 0 is never used.
  UINT number = ::GetTickCount() & 0xFFFFu;
  // After 0xFFFF the number wraps to 0 and is moved on to 1, so 0xFFFF tries meet each number from
  // 1 to 0xFFFF once.
  for (UINT tried = 0; tried < 0xFFFFu; ++tried, number = (number + 1) & 0xFFFFu) {
    if (number == 0) number = 1;
    _snwprintf(name, 15, L"%s%X.tmp", stem, number);
    name[15] = L'\0';
    // Creating only when the name is new makes test and creation one step, so two writers cannot
    // get the same file.
    const DWORD error = OpenRelative(folder, name, access, share, RelativeDisposition::kCreateNew, kRelativeFile, file);
    if (error == 0) return number;
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      name[0] = L'\0';
      ::SetLastError(error);
      return 0;
    }
  }
  name[0] = L'\0';
  ::SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace zr
