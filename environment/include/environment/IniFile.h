// The one INI reader: every value the module reads from the agent's INI files
// goes through GetPrivateProfileStringW into a fixed buffer here, which the
// call never writes past (it cuts a longer value to fit). log/IniValue.h turns
// the text into numbers and flags.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "environment/BoundedText.h"

namespace zr {

// Reads the value into `value`; `fallback` is what the reader gives when the
// key (or the file) is missing. The units read: 0 means nothing was read.
template <std::size_t N>
DWORD ReadIni(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, const wchar_t* file,
              wchar_t (&value)[N]) {
  return ::GetPrivateProfileStringW(section, key, fallback, value, static_cast<DWORD>(N), file);
}

// A value in the 260-unit buffer that most reads use.
struct IniText {
  wchar_t text[kPathChars] = {};
  DWORD length = 0;  // 0 means nothing was read
};

inline IniText ReadIni(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, const std::wstring& file) {
  IniText value;
  value.length = ReadIni(section, key, fallback, file.c_str(), value.text);
  return value;
}

}  // namespace zr
