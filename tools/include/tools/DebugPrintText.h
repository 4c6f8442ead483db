// Reads the text of an OutputDebugString exception, for anything in this
// process that watches the debug channel (the test capture, the host
// simulator). Wine raises only the ANSI form, in the ANSI code page; Windows
// 10 and later raise the wide form first.
#pragma once

#include <windows.h>

#include <string>

namespace zr::test {

inline constexpr DWORD kDebugPrintAnsi = 0x40010006;
inline constexpr DWORD kDebugPrintWide = 0x4001000A;

// True for a debug print, with its text exactly as passed (CR LF kept) and
// the handler's verdict: the wide form is taken whole, so that the ANSI form
// Windows would raise after it is not seen twice; the ANSI form goes on to
// any debugger.
inline bool ReadDebugPrint(const EXCEPTION_RECORD* record, std::wstring& line, LONG& verdict) {
  if (record->NumberParameters < 2) return false;
  const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
  if (record->ExceptionCode == kDebugPrintWide) {
    const auto* text = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
    line.assign(text, length > 0 && text[length - 1] == L'\0' ? length - 1 : length);
    verdict = EXCEPTION_CONTINUE_EXECUTION;
    return true;
  }
  if (record->ExceptionCode != kDebugPrintAnsi) return false;
  const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  const int bytes = static_cast<int>(length > 0 && text[length - 1] == '\0' ? length - 1 : length);
  line.assign(static_cast<std::size_t>(bytes > 0 ? ::MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0) : 0), L'\0');
  if (!line.empty()) ::MultiByteToWideChar(CP_ACP, 0, text, bytes, line.data(), static_cast<int>(line.size()));
  verdict = EXCEPTION_CONTINUE_SEARCH;
  return true;
}

}  // namespace zr::test
