// The host's crash filter (see CrashWatch.h). What the filter does on the
// faulting thread is small and allocates nothing, as the heap may be what
// failed; the report is formatted later, on the main thread.
#include "CrashWatch.h"

#include <cstdint>
#include <cwchar>

#include "HostStatus.h"
#include "environment/UniqueResource.h"

namespace zr::tools {

namespace {

struct Caught {
  volatile LONG taken = 0;
  DWORD code = 0;
  std::uintptr_t address = 0;
  DWORD threadId = 0;
  HMODULE image = nullptr;
};

Caught caught;
HMODULE hosted = nullptr;
DWORD mainThread = 0;
UniqueHandle crashEvent;  // lives as long as the process

LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS* info) {
  if (::InterlockedCompareExchange(&caught.taken, 1, 0) == 0) {
    caught.code = info->ExceptionRecord->ExceptionCode;
    caught.address = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    caught.threadId = ::GetCurrentThreadId();
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(caught.address), &caught.image);
    // For the supervisor, should this process not get as far as its summary.
    wchar_t line[160] = {};
    _snwprintf(line, 159, L"module crashed in pass %ld: exception 0x%08lX at 0x%08lX (thread %lu)",
               SharedHostStatus() ? SharedHostStatus()->pass : 0L, static_cast<unsigned long>(caught.code),
               static_cast<unsigned long>(caught.address), static_cast<unsigned long>(caught.threadId));
    ReportCrash(line);
    ::SetEvent(crashEvent.get());
  }
  if (::GetCurrentThreadId() == mainThread) return EXCEPTION_EXECUTE_HANDLER;
  for (;;) ::Sleep(INFINITE);
}

std::wstring Hex(std::uintptr_t value, int digits) {
  wchar_t text[24] = {};
  _snwprintf(text, 23, L"0x%0*lX", digits, static_cast<unsigned long>(value));
  return text;
}

}  // namespace

void WatchForCrashes(HMODULE module) {
  hosted = module;
  mainThread = ::GetCurrentThreadId();
  crashEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ::SetUnhandledExceptionFilter(&OnUnhandledFault);
}

HANDLE CrashEvent() { return crashEvent.get(); }

bool CaughtCrash(CrashReport& report) {
  if (!crashEvent || ::WaitForSingleObject(crashEvent.get(), 0) != WAIT_OBJECT_0) return false;
  report = CrashReport{};
  report.code = caught.code;
  report.address = caught.address;
  report.threadId = caught.threadId;
  report.inModule = caught.image != nullptr && caught.image == hosted;
  if (caught.image != nullptr) {
    report.offset = caught.address - reinterpret_cast<std::uintptr_t>(caught.image);
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(caught.image, path, MAX_PATH);
    report.imagePath = path;
    std::wstring name = report.imagePath.substr(report.imagePath.find_last_of(L"\\/") + 1);
    const std::size_t dot = name.find_last_of(L'.');
    report.imageName = dot == std::wstring::npos ? name : name.substr(0, dot);
  }
  return true;
}

std::wstring CrashLine(const CrashReport& report, int pass, DWORD controlThread) {
  // The hosted module is ZRUDiskCtrl here whatever its file is called (the
  // simulated one, or one given with --dll); the summary names the file.
  std::wstring where = report.inModule              ? L"ZRUDiskCtrl+" + Hex(report.offset, 1)
                       : !report.imageName.empty() ? report.imageName + L"+" + Hex(report.offset, 1)
                                                   : Hex(report.address, 8);
  return L"module crashed in pass " + std::to_wstring(pass) + L": exception " + Hex(report.code, 8) + L" at " + where +
         L" (thread " + std::to_wstring(report.threadId) +
         (report.threadId == controlThread ? L", the control thread)" : L")");
}

}  // namespace zr::tools
