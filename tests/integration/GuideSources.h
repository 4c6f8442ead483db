// What the integration guide's tables are checked against: the shipped DLL's
// wide strings, the module's sources read as text (calls, their arguments and
// the named constants they pass), and the guide's own Markdown tables. Texts
// are UTF-8 throughout.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zr::guide {

std::string ReadFile(const std::string& path);

// --- The shipped DLL ---
// Every UTF-16LE string in `image` that starts with `prefix`, up to its
// terminating zero unit (runs with a control character or a lone surrogate
// are not text and are left out).
std::set<std::string> WideStringsStartingWith(const std::string& image, const std::string& prefix);
// Every UTF-16LE string of printable ASCII in `image` that ends with `suffix`.
std::set<std::string> WideAsciiStringsEndingWith(const std::string& image, const std::string& suffix);
// Whether `text` occurs in `image` as UTF-16LE.
bool HoldsWideText(const std::string& image, const std::string& text);
// The import table of a PE32 image: each DLL's name as the image spells it,
// with the functions imported from it by name. Throws std::runtime_error
// when the image is not a PE32 file or its table leaves the file.
std::map<std::string, std::set<std::string>> ImportedFunctions(const std::string& image);

// --- The module's sources ---
struct SourceFile {
  std::string path;  // relative to the source tree, e.g. "control/PolicyPass.cpp"
  std::string text;
};

// Every .cpp and .h file of the module's folders (control, environment,
// detection, audit, include).
std::vector<SourceFile> ReadModuleSources(const std::string& sourceDir);

// The text as code: comments and the contents of string and character
// literals blanked, lengths and line ends kept.
std::string CodeOf(const std::string& text);

// A wide literal as it reads in the program: L"..." with its escapes decoded.
struct WideLiteral {
  std::size_t at = 0;  // offset of the L
  std::string value;
};
std::vector<WideLiteral> WideLiterals(const std::string& text);

// The arguments of every call of `function` in `text`, as source text with
// the outer blanks trimmed; definitions and declarations are left out.
std::vector<std::vector<std::string>> CallArguments(const std::string& text, const std::string& function);

// The value of an argument: a wide literal, or a named constant defined with
// a wide literal in `file` or in any of `sources` (the shared headers first). Nothing
// for anything else (a parameter, a variable, an expression).
std::optional<std::string> ResolveText(const std::string& argument, const SourceFile& file,
                                       const std::vector<SourceFile>& sources);

// The INI file an argument names: for a variable, the first ".ini" text
// (literal or constant) on a line of `file` that mentions the variable; the
// file's name only, without folders.
std::optional<std::string> IniFileNamed(const std::string& argument, const SourceFile& file,
                                        const std::vector<SourceFile>& sources);

// --- The guide ---
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // cells as written, trimmed
};
// Every Markdown table of `text`.
std::vector<Table> MarkdownTables(const std::string& text);
// The table whose header starts with `firstColumns`; throws when there is
// none or more than one.
const Table& TableWithHeader(const std::vector<Table>& tables, const std::vector<std::string>& firstColumns);
// The code spans (`...`) of a cell, in order.
std::vector<std::string> CodeSpans(const std::string& cell);

}  // namespace zr::guide
