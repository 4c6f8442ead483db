// The one INI reader: every value the module reads from the agent's INI files
// goes through GetPrivateProfileStringW into a fixed buffer here, which the
// call never writes past (it cuts a longer value to fit). log/IniValue.h turns
// the text into numbers and flags.
#pragma once

#include <windows.h>

#include <cstddef>

#include "environment/BoundedText.h"

namespace zr {

template <std::size_t Capacity = kPathChars>
struct IniText {
  wchar_t text[Capacity] = {};
  DWORD length = 0;  // units read; 0 means nothing was read
};

// `fallback` is what the reader gives when the key (or the file) is missing.
template <std::size_t Capacity = kPathChars>
IniText<Capacity> ReadIniText(const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                              const wchar_t* file) {
  IniText<Capacity> value;
  value.length = ::GetPrivateProfileStringW(section, key, fallback, value.text, static_cast<DWORD>(Capacity), file);
  return value;
}

}  // namespace zr
