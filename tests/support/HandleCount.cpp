#include "HandleCount.h"

#include <windows.h>

#include <vector>

namespace zr::test {

namespace {

// The documented-by-use layout of SystemExtendedHandleInformation (class 64).
// Unlike the older class 16, whose entries hold the process id in 16 bits (so
// another process whose id matched ours in its low bits would be counted),
// process ids and handle values here are pointer-sized.
struct HandleEntry {
  PVOID object;
  ULONG_PTR processId;
  ULONG_PTR handleValue;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

using QueryFunction = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

}  // namespace

HandleListCount CountHandlesInList() {
  static const auto query = reinterpret_cast<QueryFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return {};
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    ULONG needed = 0;
    const LONG status =
        query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(needed > buffer.size() ? needed + 4096 : buffer.size() * 2);
      continue;
    }
    if (status < 0) return {};
    break;
  }
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  const ULONG_PTR self = ::GetCurrentProcessId();
  HandleListCount result;
  result.available = true;
  for (ULONG_PTR i = 0; i < list->count; ++i) {
    ++result.all;
    if (list->entries[i].processId == self) ++result.own;
  }
  return result;
}

int CountOpenHandles() {
  const HandleListCount list = CountHandlesInList();
  return list.available ? list.own : CountOpenHandlesByProbing();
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
