// Switched diagnostic log. Stateless by design: it is called from the control
// thread and from audit writer threads at once, so all buffers are per call.
#include "log/DebugLog.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>

#include "environment/AgentPath.h"
#include "environment/BoundedText.h"
#include "environment/IniFile.h"
#include "log/IniValue.h"

namespace zr {

namespace {

constexpr const wchar_t* kConfigFileName = L"KVROutputDebugConfig.ini";
constexpr const wchar_t* kSwitchKey = L"OutputDebug";

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Formats into `line` and appends CR LF. _vsnwprintf keeps the Microsoft
// meaning of %s (wide in a wide function) with MinGW and MSVC alike, where
// vswprintf under MinGW's ANSI stdio reads %s as a narrow string.
void FormatLine(wchar_t (&line)[kLogLineChars], const wchar_t* format, std::va_list args) {
  constexpr int kTextRoom = kLogLineChars - 3;  // CR, LF, terminator
  std::wmemset(line, L'\0', kLogLineChars);
  int length = _vsnwprintf(line, kTextRoom, format, args);
  if (length < 0 || length > kTextRoom) {
    // Did not fit: keep what fits, never half a surrogate pair.
    length = kTextRoom;
    if (IsHighSurrogate(line[length - 1])) --length;
  }
  line[length] = L'\r';
  line[length + 1] = L'\n';
  line[length + 2] = L'\0';
}

}  // namespace

int ReadIniFlag(const wchar_t* section, const wchar_t* key, bool& flag, const wchar_t* file) {
  wchar_t value[kPathChars] = {};
  if (ReadIni(section, key, L"", file, value) == 0) return -2;
  flag = ParseIniFlag(value);
  return 0;
}

int DebugLogV(const wchar_t* category, const wchar_t* format, std::va_list args) {
  wchar_t config[kPathChars] = {};
  if (ResolveAgentPath(config, kLocalSettingsFolder) != 0) return kLogNoSettingsFolder;
  if (!AppendText(config, L"\\") || !AppendText(config, kConfigFileName)) return kLogNoConfigFile;
  if (!::PathFileExistsW(config)) return kLogNoConfigFile;

  bool on = false;
  if (ReadIniFlag(category, kSwitchKey, on, config) != 0) return kLogNoSwitch;
  if (!on) return kLogWrittenOrOff;

  wchar_t line[kLogLineChars];
  FormatLine(line, format, args);
  ::OutputDebugStringW(line);
  return kLogWrittenOrOff;
}

int DebugLog(const wchar_t* category, const wchar_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int result = DebugLogV(category, format, args);
  va_end(args);
  return result;
}

}  // namespace zr
