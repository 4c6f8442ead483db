/*
 * Turns INI text into an ordered list of sections, entries and comments, and prints such a list
 * back as UTF-8 text. A file's bytes are decoded to wide text first and handed to the same parser,
 * so text and files follow one set of rules. Entries do not name their section: only the order of
 * the list ties them to it.
 */
#include "IniSnapshot.h"

#include <windows.h>

#include "AgentTree.h"

namespace zr::test {

namespace {

std::wstring Trim(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  const auto last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

std::string Narrow(const std::wstring& text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

}  // namespace

IniSnapshot ParseIni(const std::wstring& text) {
  IniSnapshot snapshot;
  std::size_t pos = 0;
  // The `<=` admits one round at the very end: "a\n" gives "a", then an empty line at 2 that is
  // skipped, and pos 3 ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find(L'\n', pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    pos = end + 1;
    line = Trim(line);
    if (line.empty()) continue;
    if (line[0] == L';') {
      snapshot.push_back({IniLine::kComment, line, {}});
    } else if (line[0] == L'[') {
      const auto close = line.find(L']');
      // `close` counts from the line's start, so the name has close - 1 characters: "[ A ] x"
      // gives "A". Without a bracket the rest of the line is the name.
      snapshot.push_back({IniLine::kSection, Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)), {}});
    } else {
      const auto eq = line.find(L'=');
      if (eq == std::wstring::npos) {
        // The value stays empty, so a bare "key" compares equal to "key=".
        snapshot.push_back({IniLine::kEntry, line, {}});
      } else {
        // Only the first "=" splits: "a = b=c" gives "a" and "b=c".
        snapshot.push_back({IniLine::kEntry, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
      }
    }
  }
  return snapshot;
}

IniSnapshot ReadIniSnapshot(const std::wstring& path) {
  const std::string bytes = ReadFileBytes(path);
  std::wstring text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // Low byte first, starting behind the mark; an odd last byte is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
  } else if (!bytes.empty()) {
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    text.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  }
  return ParseIni(text);
}

std::string Describe(const IniSnapshot& snapshot) {
  std::string out;
  for (const IniLine& line : snapshot) {
    switch (line.kind) {
      case IniLine::kSection: out += "[" + Narrow(line.name) + "]\n"; break;
      case IniLine::kEntry: out += Narrow(line.name) + "=" + Narrow(line.value) + "\n"; break;
      case IniLine::kComment: out += Narrow(line.name) + "\n"; break;
    }
  }
  return out;
}

}  // namespace zr::test
