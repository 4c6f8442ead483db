// The module's one diagnostic channel: formatted lines on the Windows debug
// output, switched per category by "KVROutputDebugConfig.ini" in the agent's
// local settings folder. The switch is read on every call so support staff
// can turn output on and off while the agent runs.
#pragma once

#include <cstdarg>

namespace zr {

inline constexpr const wchar_t* kLogRemovableMedia = L"REMOVABLE_MEDIA_CTRL";
inline constexpr const wchar_t* kLogDebug = L"Debug";

enum DebugLogResult : int {
  kLogWrittenOrOff = 0,
  kLogNoSettingsFolder = -2,
  kLogNoConfigFile = -3,
  kLogNoSwitch = -4,
};

// Lines hold at most this many units, terminator included.
inline constexpr int kLogLineChars = 4096;

// Writes the formatted text followed by CR LF, with nothing in front, when the
// category is switched on. %s takes a wide string, %d a 32-bit int, %c a wide
// character. A text too long for the line is cut so that CR LF still fits.
int DebugLog(const wchar_t* category, const wchar_t* format, ...);
int DebugLogV(const wchar_t* category, const wchar_t* format, std::va_list args);

// Reads one INI value as a flag: 0 with `flag` set, or -2 when the value is
// missing or empty (flag unchanged).
int ReadIniFlag(const wchar_t* section, const wchar_t* key, bool& flag, const wchar_t* file);

}  // namespace zr
