/*
 * Catches debug output as exceptions in a vectored handler that is installed while a DebugCapture
 * lives. The lines and their thread ids go into two process-wide lists, extended and cleared
 * together under g_mutex, so equal indexes belong to the same line. The query methods work on
 * copies.
 */
#include "DebugCapture.h"

#include <windows.h>

#include <mutex>

#include "AllocationFailure.h"
#include "tools/DebugPrintText.h"

namespace zr::test {

namespace {

std::mutex g_mutex;
std::vector<std::wstring> g_lines;
std::vector<unsigned long> g_threads;
PVOID g_handler = nullptr;

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  // The debugger's copy of the line is not the module's allocation, and no
  // exception may leave an exception handler.
  const AllocationsSucceedHere debuggerSide;
  std::wstring line;
  LONG verdict = EXCEPTION_CONTINUE_SEARCH;
  if (ReadDebugPrint(info->ExceptionRecord, line, verdict)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back(std::move(line));
    // The exception is raised on the thread that writes the line.
    g_threads.push_back(::GetCurrentThreadId());
  }
  return verdict;
}

}  // namespace

DebugCapture::DebugCapture() {
  clear();
  // The 1 puts this handler at the front of the vectored chain.
  g_handler = ::AddVectoredExceptionHandler(1, &OnException);
}

DebugCapture::~DebugCapture() {
  if (g_handler != nullptr) ::RemoveVectoredExceptionHandler(g_handler);
  g_handler = nullptr;
}

std::vector<std::wstring> DebugCapture::lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

std::vector<unsigned long> DebugCapture::threads() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_threads;
}

std::vector<std::wstring> DebugCapture::matching(const std::wstring& part) const {
  std::vector<std::wstring> found;
  // lines() hands out a copy, so the search holds no lock and writers can go on adding.
  for (const std::wstring& line : lines()) {
    if (line.find(part) != std::wstring::npos) found.push_back(line);
  }
  return found;
}

// Looks before it checks the deadline, so a timeout of 0 still gets one try. Success gives the
// tick count when the lines were seen; 0 means time ran out.
unsigned long long DebugCapture::waitFor(const std::wstring& part, std::size_t count, unsigned long timeoutMs) const {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (matching(part).size() >= count) return ::GetTickCount64();
    if (::GetTickCount64() >= deadline) return 0;
    ::Sleep(5);
  }
}

void DebugCapture::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
  g_threads.clear();
}

}  // namespace zr::test
