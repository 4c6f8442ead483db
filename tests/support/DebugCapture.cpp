#include "DebugCapture.h"

#include <windows.h>

#include <mutex>

namespace zr::test {

namespace {

constexpr DWORD kDebugPrintAnsi = 0x40010006;
constexpr DWORD kDebugPrintWide = 0x4001000A;

std::mutex g_mutex;
std::vector<std::wstring> g_lines;
PVOID g_handler = nullptr;

std::wstring FromAnsi(const char* text, std::size_t length) {
  if (length == 0) return {};
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), n);
  return wide;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
  if (record->ExceptionCode == kDebugPrintAnsi) {
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    std::size_t n = length;
    if (n > 0 && text[n - 1] == '\0') --n;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back(FromAnsi(text, n));
    return EXCEPTION_CONTINUE_SEARCH;
  }
  if (record->ExceptionCode == kDebugPrintWide) {
    // Windows 10 and later raise the wide form first; taking it here ends
    // the call, so the ANSI form that would follow is not seen twice.
    const wchar_t* text = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
    std::size_t n = length;
    if (n > 0 && text[n - 1] == L'\0') --n;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.emplace_back(text, n);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

DebugCapture::DebugCapture() {
  clear();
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

std::vector<std::wstring> DebugCapture::matching(const std::wstring& part) const {
  std::vector<std::wstring> found;
  for (const std::wstring& line : lines()) {
    if (line.find(part) != std::wstring::npos) found.push_back(line);
  }
  return found;
}

void DebugCapture::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

}  // namespace zr::test
