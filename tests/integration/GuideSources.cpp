/*
 * Extracts facts from three kinds of input: strings and imports from a PE32 image held as bytes,
 * literals and call arguments from C++ source, and tables and code spans from Markdown. The C++
 * side is lexical: CodeView blanks comments, and literals on request, without moving any offset,
 * so a position found in one view can be read in another. ReadModuleSources supplies the files
 * that ResolveText and IniFileNamed search for the text behind an argument. Malformed images and
 * unreadable files throw; an argument that cannot be resolved gives an empty optional.
 */
#include "GuideSources.h"

#include <cstdint>

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace zr::guide {

namespace {

// The cast is needed because isalnum is undefined for negative values, which the bytes of UTF-8
// text can be where char is signed.
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string Trim(const std::string& text) {
  const std::size_t from = text.find_first_not_of(" \t\r\n");
  if (from == std::string::npos) return "";
  const std::size_t to = text.find_last_not_of(" \t\r\n");
  return text.substr(from, to - from + 1);
}

// Writes one code point as one to four bytes: U+4E2D becomes E4 B8 AD. Surrogates are not detected
// here, so WideTextAt joins a pair before it calls this.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Expects well-formed UTF-8. The lead byte alone sets the length of a sequence, and the bytes
// after it are not checked; a sequence cut off by the end of the text yields the bits gathered so
// far.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    std::size_t n = 1;
    if (b >= 0xF0) {
      c = b & 0x07;
      n = 4;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      n = 3;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      n = 2;
    }
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    i += n;
    if (c >= 0x10000) {
      // U+1F600 becomes D83D DE00: 0xF600 >> 10 is 0x3D, and the low ten bits are 0x200.
      // Subtracting 0x10000 does not touch those low bits, so the second line can skip it.
      out += static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Low byte first, the order in which a Windows image stores wide strings, so the result can be
// searched for directly in the image's bytes.
std::string WideBytes(const std::string& text) {
  std::string bytes;
  for (const char16_t unit : Utf8ToUtf16(text)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Reads two bytes without a bounds check; the caller must make sure that at + 1 is inside the
// image.
char16_t UnitAt(const std::string& image, std::size_t at) {
  return static_cast<char16_t>(static_cast<unsigned char>(image[at]) | (static_cast<unsigned char>(image[at + 1]) << 8));
}

// The UTF-16LE text from `at` to the next zero unit, in UTF-8; nothing when
// the run holds a control character or a broken surrogate pair, or has no end.
std::optional<std::string> WideTextAt(const std::string& image, std::size_t at) {
  std::string out;
  for (std::size_t i = at; i + 1 < image.size(); i += 2) {
    const char16_t unit = UnitAt(image, i);
    if (unit == 0) return out;
    if (unit < 0x20 && unit != u'\t' && unit != u'\r' && unit != u'\n') return std::nullopt;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // The second half of a pair takes up bytes i + 2 and i + 3, so both must exist before it is
      // read.
      if (i + 3 >= image.size()) return std::nullopt;
      const char16_t low = UnitAt(image, i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
      continue;
    }
    AppendUtf8(out, unit);
  }
  // Reached only when the image ends before a zero unit; an unterminated run is not taken for a
  // string.
  return std::nullopt;
}

// The text with comments blanked (same length, line ends kept), and, when
// `blankLiterals`, the contents of string and character literals too.
std::string CodeView(const std::string& text, bool blankLiterals) {
  std::string out = text;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "//") == 0) {
      for (; i < text.size() && text[i] != '\n'; ++i) out[i] = ' ';
    } else if (text.compare(i, 2, "/*") == 0) {
      // For an unclosed comment find gives npos, so min picks size - 2 and the end becomes the
      // text's size. The subtraction cannot wrap, because the two characters of the opening mark
      // have just been matched.
      const std::size_t end = std::min(text.find("*/", i + 2), text.size() - 2) + 2;
      for (; i < end; ++i) {
        if (text[i] != '\n') out[i] = ' ';
      }
    } else if (text[i] == '"' || text[i] == '\'') {
      // Literals are tracked even when they are kept, so that "//" inside a string does not start
      // a comment. The quotes themselves stay in both views, which lets later scans still see
      // where a literal begins and ends.
      const char quote = text[i++];
      for (; i < text.size() && text[i] != quote; ++i) {
        // Steps over the backslash so that an escaped quote does not close the literal; the
        // escaped character is then blanked by the line after this block.
        if (text[i] == '\\' && i + 1 < text.size()) {
          if (blankLiterals) out[i] = ' ';
          ++i;
        }
        if (blankLiterals) out[i] = ' ';
      }
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

std::string DecodeEscapes(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x': {
        std::size_t n = 0;
        // Takes up to four hex digits and stops at the first other character; n says how many were
        // used. "\xFF0C" uses four and gives U+FF0C, while "\x41g" uses two and leaves the g. With
        // no digit at all stoul throws.
        const unsigned long c = std::stoul(body.substr(i + 1, 4), &n, 16);
        AppendUtf8(out, static_cast<char32_t>(c));
        i += n;
        break;
      }
      case 'u': {
        AppendUtf8(out, static_cast<char32_t>(std::stoul(body.substr(i + 1, 4), nullptr, 16)));
        i += 4;
        break;
      }
      default: out += e; break;  // \\, \", \'
    }
  }
  return out;
}

// Removes only a leading "::" and "zr::", so "::zr::kName" becomes "kName". Any other qualifier
// stays, and its colons then make IsIdentifier refuse the name.
std::string StripNamespace(std::string name) {
  while (name.compare(0, 2, "::") == 0) name.erase(0, 2);
  while (name.compare(0, 4, "zr::") == 0) name.erase(0, 4);
  return name;
}

// ResolveText and IniFileNamed paste the name into a regex unescaped, which works because only
// letters, digits and underscores get past this test.
bool IsIdentifier(const std::string& text) {
  return !text.empty() && !std::isdigit(static_cast<unsigned char>(text[0])) &&
         std::all_of(text.begin(), text.end(), IsIdentifierChar);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithIni(const std::string& text) {
  return text.size() >= 4 && text.compare(text.size() - 4, 4, ".ini") == 0;
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Searches at every byte, odd offsets included, so no alignment is assumed. A match may lie inside
// a longer string, and the result then starts at the match: prefix "b" in "abc" gives "bc".
std::set<std::string> WideStringsStartingWith(const std::string& image, const std::string& prefix) {
  std::set<std::string> found;
  const std::string needle = WideBytes(prefix);
  for (std::size_t at = image.find(needle); at != std::string::npos; at = image.find(needle, at + 1)) {
    if (const auto text = WideTextAt(image, at)) found.insert(*text);
  }
  return found;
}

std::set<std::string> WideAsciiStringsEndingWith(const std::string& image, const std::string& suffix) {
  std::set<std::string> found;
  // The zero unit is part of the needle, so the suffix must stand at the real end of a string.
  const std::string needle = WideBytes(suffix) + std::string(2, '\0');
  for (std::size_t at = image.find(needle); at != std::string::npos; at = image.find(needle, at + 1)) {
    std::size_t from = at;
    // Walks back one unit at a time to the first that is not printable ASCII, which is taken as
    // the boundary of the string. Printable units directly in front of it would be included.
    while (from >= 2) {
      const char16_t unit = UnitAt(image, from - 2);
      if (unit < 0x20 || unit > 0x7E) break;
      from -= 2;
    }
    if (const auto text = WideTextAt(image, from)) found.insert(*text);
  }
  return found;
}

// Matches anywhere, also inside a longer string, and needs no terminator. An empty text is always
// found.
bool HoldsWideText(const std::string& image, const std::string& text) {
  return image.find(WideBytes(text)) != std::string::npos;
}

namespace {

// Puts the bytes together from the highest down, so the result does not depend on the host's byte
// order: 50 45 00 00 gives 0x00004550. The bounds check turns a truncated image into an exception.
std::uint32_t Read32(const std::string& image, std::size_t at) {
  if (at + 4 > image.size()) throw std::runtime_error("the image ends inside its headers or tables");
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(image[at + static_cast<std::size_t>(i)]);
  return value;
}
std::uint16_t Read16(const std::string& image, std::size_t at) {
  if (at + 2 > image.size()) throw std::runtime_error("the image ends inside its headers or tables");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(image[at]) | (static_cast<unsigned char>(image[at + 1]) << 8));
}
std::string CString(const std::string& image, std::size_t at) {
  const std::size_t end = image.find('\0', at);
  if (at >= image.size() || end == std::string::npos) throw std::runtime_error("a name runs past the image's end");
  return image.substr(at, end - at);
}

}  // namespace

// Walks the PE structures by file offset: DOS header, PE signature, section table, import
// descriptors, then each library's list of functions. The keys are library names spelled as in the
// image.
std::map<std::string, std::set<std::string>> ImportedFunctions(const std::string& image) {
  if (image.size() < 64 || image.compare(0, 2, "MZ") != 0) throw std::runtime_error("no DOS header");
  const std::size_t nt = Read32(image, 60);
  if (Read32(image, nt) != 0x00004550u) throw std::runtime_error("no PE signature");
  const std::size_t file = nt + 4;
  const std::uint16_t sections = Read16(image, file + 2);
  const std::uint16_t optionalSize = Read16(image, file + 16);
  const std::size_t optional = file + 20;
  // A 64-bit image has a different optional header, in which the directory offset used below would
  // be wrong.
  if (Read16(image, optional) != 0x10B) throw std::runtime_error("not a PE32 image");
  const std::uint32_t importRva = Read32(image, optional + 96 + 8);  // data directory 1
  struct Section {
    std::uint32_t rva, size, raw;
  };
  std::vector<Section> table;
  for (std::size_t i = 0, at = optional + optionalSize; i < sections; ++i, at += 40) {
    // The larger of the virtual and raw sizes is used, so an address counts as inside the section
    // if either size covers it.
    table.push_back({Read32(image, at + 12), std::max(Read32(image, at + 8), Read32(image, at + 16)), Read32(image, at + 20)});
  }
  // Tables in the image refer to memory addresses, but the bytes here are laid out as on disk.
  // With a section at address 0x3000 whose data starts at 0x1200, address 0x3010 becomes offset
  // 0x1210.
  const auto offset = [&](std::uint32_t rva) -> std::size_t {
    for (const Section& s : table) {
      if (rva >= s.rva && rva < s.rva + s.size) return s.raw + (rva - s.rva);
    }
    throw std::runtime_error("an address outside every section");
  };
  std::map<std::string, std::set<std::string>> imports;
  // No import directory means no imports. This must come before offset is called, which would
  // throw for an address outside the sections.
  if (importRva == 0) return imports;
  for (std::size_t descriptor = offset(importRva);; descriptor += 20) {
    const std::uint32_t lookup = Read32(image, descriptor);
    const std::uint32_t name = Read32(image, descriptor + 12);
    const std::uint32_t thunks = Read32(image, descriptor + 16);
    if (name == 0 && thunks == 0) break;
    // The entry is created even if the library is imported by ordinal only, so it still appears
    // with an empty set. Two descriptors for one library add to the same set.
    std::set<std::string>& functions = imports[CString(image, offset(name))];
    // The lookup table is preferred because the thunk table of a bound image can already hold
    // addresses instead of name references; it serves only when there is no lookup table.
    for (std::size_t entry = offset(lookup != 0 ? lookup : thunks);; entry += 4) {
      const std::uint32_t thunk = Read32(image, entry);
      if (thunk == 0) break;
      // A set top bit marks an import by ordinal, which has no name. Otherwise the name follows a
      // two-byte hint, hence the + 2.
      if ((thunk & 0x80000000u) == 0) functions.insert(CString(image, offset(thunk) + 2));
    }
  }
  return imports;
}

std::vector<SourceFile> ReadModuleSources(const std::string& sourceDir) {
  std::vector<SourceFile> files;
  // The shared headers first: their constants are the ones every folder uses.
  for (const char* folder : {"environment/include/environment", "log/include/log", "audit/include/audit",
                             "detection/include/detection", "control/include/control", "control", "log",
                             "environment", "detection", "audit"}) {
    // Folders are not searched recursively, which is why the include folders are listed on their
    // own. A missing folder throws, so a renamed one cannot quietly drop out of the checks.
    DIR* dir = ::opendir((sourceDir + "/" + folder).c_str());
    if (dir == nullptr) throw std::runtime_error(std::string("no folder ") + folder);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      const std::string extension = name.substr(dot);
      if (extension == ".cpp" || extension == ".h") names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting keeps the first match in ResolveText the same on every
    // machine.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string relative = std::string(folder) + "/" + name;
      files.push_back({relative, ReadFile(sourceDir + "/" + relative)});
    }
  }
  return files;
}

std::string CodeOf(const std::string& text) { return CodeView(text, true); }

// Each result carries the offset of its L in the text, which holds because CodeView keeps the
// length. Adjacent literals are returned separately, so L"a" L"b" gives two.
std::vector<WideLiteral> WideLiterals(const std::string& text) {
  std::vector<WideLiteral> literals;
  const std::string code = CodeView(text, false);
  for (std::size_t i = 0; i + 1 < code.size(); ++i) {
    if (code[i] == '"' || code[i] == '\'') {
      // A narrow literal: step over it.
      const char quote = code[i++];
      for (; i < code.size() && code[i] != quote; ++i) {
        if (code[i] == '\\') ++i;
      }
      continue;
    }
    // The L must begin a token; one that ends a longer identifier is not a prefix.
    if (code[i] != 'L' || code[i + 1] != '"' || (i > 0 && IsIdentifierChar(code[i - 1]))) continue;
    std::size_t end = i + 2;
    for (; end < code.size() && code[end] != '"'; ++end) {
      if (code[end] == '\\') ++end;
    }
    literals.push_back({i, DecodeEscapes(code.substr(i + 2, end - i - 2))});
    i = end;
  }
  return literals;
}

// Finds the calls and their brackets in the view with blanked literals, so a comma or bracket
// inside a string cannot split an argument, and copies the argument text from the view that still
// has them.
std::vector<std::vector<std::string>> CallArguments(const std::string& text, const std::string& function) {
  static const std::regex kParameter(R"(^(const\s+)?[A-Za-z_][\w:<>]*(\s*[*&]+\s*|\s+)[A-Za-z_]\w*(\[\w*\])?$)");
  std::vector<std::vector<std::string>> calls;
  const std::string code = CodeView(text, false);
  const std::string bare = CodeView(text, true);
  for (std::size_t at = bare.find(function); at != std::string::npos; at = bare.find(function, at + 1)) {
    if (at > 0 && IsIdentifierChar(bare[at - 1])) continue;
    std::size_t open = at + function.size();
    while (open < bare.size() && std::isspace(static_cast<unsigned char>(bare[open]))) ++open;
    if (open >= bare.size() || bare[open] != '(') continue;

    std::vector<std::string> arguments;
    int depth = 0;
    std::size_t start = open + 1;
    std::size_t i = open;
    for (; i < bare.size(); ++i) {
      const char c = bare[i];
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (--depth == 0) break;
      } else if (c == ',' && depth == 1) {
        // Only a comma at the call's own level separates arguments: f(a, g(b, c)) gives "a" and
        // "g(b, c)".
        arguments.push_back(Trim(code.substr(start, i - start)));
        start = i + 1;
      }
    }
    if (i >= bare.size()) continue;
    const std::string last = Trim(code.substr(start, i - start));
    // An empty pair of brackets gives no arguments, not one empty argument.
    if (!last.empty() || !arguments.empty()) arguments.push_back(last);
    // One argument shaped like a typed parameter, such as "const std::wstring& name", marks the
    // whole match as a declaration or definition, and it is left out.
    const bool definition = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
      return std::regex_match(a, kParameter) || a == "...";
    });
    if (!definition) calls.push_back(std::move(arguments));
  }
  return calls;
}

std::optional<std::string> ResolveText(const std::string& argument, const SourceFile& file,
                                       const std::vector<SourceFile>& sources) {
  const std::string a = StripNamespace(Trim(argument));
  if (a.size() >= 3 && a.compare(0, 2, "L\"") == 0) {
    const auto literals = WideLiterals(a);
    // The literal must be the whole argument. L"a" L"b" or L"a" + name gives no value, since
    // returning only a part would mislead the caller.
    if (literals.size() == 1 && a.back() == '"' && literals[0].at == 0) return literals[0].value;
    return std::nullopt;
  }
  if (!IsIdentifier(a)) return std::nullopt;
  const std::regex definition("\\b" + a + R"(\s*(\[\s*\])?\s*=\s*L")");
  auto lookIn = [&](const SourceFile& source) -> std::optional<std::string> {
    const std::string code = CodeView(source.text, false);
    std::smatch match;
    if (!std::regex_search(code, match, definition)) return std::nullopt;
    // The match ends just after the opening quote, so two characters back is the L, and the wanted
    // literal is the one at offset 0 of the rest.
    const std::size_t literal = static_cast<std::size_t>(match.position(0) + match.length(0)) - 2;
    for (const WideLiteral& l : WideLiterals(code.substr(literal))) {
      if (l.at == 0) return l.value;
    }
    return std::nullopt;
  };
  // The argument's own file comes first, so a constant defined there wins over one of the same
  // name elsewhere; after that the order of sources decides.
  if (auto value = lookIn(file)) return value;
  for (const SourceFile& source : sources) {
    if (auto value = lookIn(source)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> IniFileNamed(const std::string& argument, const SourceFile& file,
                                        const std::vector<SourceFile>& sources) {
  std::string a = StripNamespace(Trim(argument));
  for (const std::string tail : {".c_str()", ".data()"}) {
    if (a.size() > tail.size() && a.compare(a.size() - tail.size(), tail.size(), tail) == 0) a.erase(a.size() - tail.size());
  }
  if (const auto value = ResolveText(a, file, sources)) {
    if (EndsWithIni(*value)) return BaseName(*value);
  }
  if (!IsIdentifier(a)) return std::nullopt;
  // For a variable without a literal of its own, the first line of the file that mentions it and
  // leads to an .ini name decides. With path.c_str() as the argument, the line path = dir +
  // L"\\a.ini" gives "a.ini". Scopes are not considered.
  const std::regex mention("\\b" + a + "\\b");
  static const std::regex kConstant(R"(\bk[A-Z]\w*)");
  std::istringstream lines(CodeView(file.text, false));
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_search(line, mention)) continue;
    for (const WideLiteral& literal : WideLiterals(line)) {
      if (EndsWithIni(literal.value)) return BaseName(literal.value);
    }
    for (std::sregex_iterator it(line.begin(), line.end(), kConstant), end; it != end; ++it) {
      const auto value = ResolveText(it->str(), file, sources);
      if (value && EndsWithIni(*value)) return BaseName(*value);
    }
  }
  return std::nullopt;
}

std::vector<Table> MarkdownTables(const std::string& text) {
  std::vector<Table> tables;
  std::istringstream lines(text);
  std::vector<std::vector<std::string>> block;
  auto flush = [&] {
    // The first line is the header and the second, the separator, is dropped unread. A single line
    // starting with a pipe is not a table.
    if (block.size() >= 2) tables.push_back({block[0], {block.begin() + 2, block.end()}});
    block.clear();
  };
  for (std::string line; std::getline(lines, line);) {
    line = Trim(line);
    if (line.empty() || line[0] != '|') {
      flush();
      continue;
    }
    std::vector<std::string> cells;
    std::string cell;
    bool inCode = false;
    for (std::size_t i = 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '`') inCode = !inCode;
      // A pipe inside backticks belongs to the cell: "| a | `b|c` |" has two cells, not three.
      if (c == '|' && !inCode) {
        cells.push_back(Trim(cell));
        cell.clear();
      } else {
        cell += c;
      }
    }
    // Keeps the last cell of a row that has no closing pipe; after a closing pipe nothing is left
    // to add.
    if (!Trim(cell).empty()) cells.push_back(Trim(cell));
    block.push_back(std::move(cells));
  }
  // A table on the last lines has no other line after it to end it.
  flush();
  return tables;
}

// Compares only the leading columns, so a table may have more. The result refers into tables,
// which must outlive it. A second match throws, so an ambiguous header cannot pick the wrong
// table.
const Table& TableWithHeader(const std::vector<Table>& tables, const std::vector<std::string>& firstColumns) {
  const Table* found = nullptr;
  for (const Table& table : tables) {
    if (table.header.size() < firstColumns.size()) continue;
    if (!std::equal(firstColumns.begin(), firstColumns.end(), table.header.begin())) continue;
    if (found != nullptr) throw std::runtime_error("two tables headed " + firstColumns[0]);
    found = &table;
  }
  if (found == nullptr) throw std::runtime_error("no table headed " + firstColumns[0]);
  return *found;
}

std::vector<std::string> CodeSpans(const std::string& cell) {
  std::vector<std::string> spans;
  for (std::size_t open = cell.find('`'); open != std::string::npos;) {
    const std::size_t close = cell.find('`', open + 1);
    // A backtick without a partner ends the search, and the text after it is ignored.
    if (close == std::string::npos) break;
    spans.push_back(cell.substr(open + 1, close - open - 1));
    open = cell.find('`', close + 1);
  }
  return spans;
}

}  // namespace zr::guide
