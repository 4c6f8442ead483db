// What an INI file says, for comparing files that the platform's INI writer
// rewrote: sections, keys, values and comments in order. Blank lines and the
// spacing around "=" are left out, because Wine's writer drops them where
// Windows keeps the file byte for byte.
#pragma once

#include <string>
#include <vector>

namespace zr::test {

struct IniLine {
  enum Kind { kSection, kEntry, kComment } kind;
  std::wstring name;   // section name, key, or the comment text
  std::wstring value;  // entry value

  bool operator==(const IniLine& other) const {
    return kind == other.kind && name == other.name && value == other.value;
  }
};

using IniSnapshot = std::vector<IniLine>;

// Parses INI text ("\r\n" or "\n" line ends).
IniSnapshot ParseIni(const std::wstring& text);
// Reads a file as the INI functions do: UTF-16LE with its mark, else the ANSI
// code page.
IniSnapshot ReadIniSnapshot(const std::wstring& path);

std::string Describe(const IniSnapshot& snapshot);

}  // namespace zr::test
