#include "HandleCount.h"

#include <windows.h>

#include <vector>

namespace zr::test {

namespace {

// The documented-by-use layout of SystemHandleInformation (class 16).
struct HandleEntry {
  USHORT processId;
  USHORT creatorBackTraceIndex;
  UCHAR objectType;
  UCHAR attributes;
  USHORT handleValue;
  PVOID object;
  ULONG grantedAccess;
};
struct HandleList {
  ULONG count;
  HandleEntry entries[1];
};

constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

using QueryFunction = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

}  // namespace

int CountOpenHandles() {
  static const auto query = reinterpret_cast<QueryFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return CountOpenHandlesByProbing();
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    ULONG needed = 0;
    const LONG status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(needed > buffer.size() ? needed + 4096 : buffer.size() * 2);
      continue;
    }
    if (status < 0) return CountOpenHandlesByProbing();
    break;
  }
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  // The list records process ids in 16 bits.
  const auto self = static_cast<USHORT>(::GetCurrentProcessId());
  int count = 0;
  for (ULONG i = 0; i < list->count; ++i) {
    if (list->entries[i].processId == self) ++count;
  }
  return count;
}

int CountOpenHandlesByProbing() {
  int count = 0;
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

}  // namespace zr::test
