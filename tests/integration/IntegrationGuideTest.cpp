// INTEGRATION.md against the module it describes. Each table is compared with
// what the module holds, in both directions where the module can tell:
// - diagnostic lines: every "KVR " string of the shipped DLL has its row, and
//   every row's line is in the DLL; the category of each row is the one its
//   call in the sources passes;
// - events: the names in environment/include/environment/ControlSignals.h and the "Global\" strings
//   of the DLL, both ways;
// - INI files: every private-profile read and write of the sources (section,
//   key, default, file) has its row and every row has its call; every ".ini"
//   name of the DLL has its rows;
// - registry: the keys and values that the sources open and read, both ways;
// - imports: the DLLs of the shipped DLL's import table, both ways, and the
//   functions of every row that lists them;
// - audit file names and the other output: every text the rows quote is in
//   the DLL.
// The DLL's strings are what ships, whatever way the sources spell them, so
// the lines and names are taken from there; the sources are read only for
// what the image cannot tell (which category, which section and key).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "GuideSources.h"

namespace {

using namespace zr::guide;

// Rows whose line comes into the module with a change that is not in this
// tree yet. Each must be absent from the DLL: once its line has arrived, the
// test fails until the entry here is removed.
const std::set<std::string> kRowsAwaitingTheirLine = {};

std::string SourceDir() { return ZR_SOURCE_DIR; }
std::string ShippedDll() { return std::string(ZR_WINDOWS_TREE) + "/release/ZRUDiskCtrl.dll"; }

bool Exists(const std::string& path) {
  try {
    ReadFile(path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string Cell(const std::vector<std::string>& row, std::size_t column) {
  return column < row.size() ? row[column] : std::string();
}

// The single code span of a cell that must hold exactly one.
std::string OneSpan(const std::vector<std::string>& row, std::size_t column) {
  const auto spans = CodeSpans(Cell(row, column));
  if (spans.size() != 1) ADD_FAILURE() << "cell \"" << Cell(row, column) << "\" needs exactly one `code` span";
  return spans.empty() ? std::string() : spans[0];
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class IntegrationGuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Exists(ShippedDll())) GTEST_SKIP() << "no shipped DLL at " << ShippedDll() << ": build the Windows tree first";
    dll = ReadFile(ShippedDll());
    tables = MarkdownTables(ReadFile(SourceDir() + "/INTEGRATION.md"));
    sources = ReadModuleSources(SourceDir());
  }

  std::string dll;
  std::vector<Table> tables;
  std::vector<SourceFile> sources;
};

// --- Diagnostic lines ---

// The category that the call around a "KVR " literal passes: the literal is
// the format of DebugLog(category, ...); or of the file's own Log(...) that
// forwards to DebugLogV(category, ...); or it is assigned to a variable that
// is then passed as DebugLog(category, variable); or it is returned by a
// function whose result is passed as DebugLog(category, Function(...)).
// Empty when none of these.
std::string CategoryAt(const SourceFile& file, std::size_t literalAt, const std::vector<SourceFile>& sources) {
  static const std::regex kDirect(R"(DebugLogV?\s*\(\s*((?:zr::)?\w+)\s*,\s*$)");
  static const std::regex kWrapper(R"(\bLog\s*\(\s*$)");
  static const std::regex kWrapperBody(R"(DebugLogV\s*\(\s*((?:zr::)?k\w+)\s*,)");
  static const std::regex kAssigned(R"(\b(\w+)\s*=\s*$)");
  static const std::regex kReturned(R"(\breturn\s*$)");
  static const std::regex kFunctionHead(R"(\b(\w+)\s*\([^()]*\)\s*(const\s*)?(noexcept\s*)?\{)");
  const std::size_t from = literalAt > 2000 ? literalAt - 2000 : 0;
  const std::string before = file.text.substr(from, literalAt - from);
  const std::string near = before.substr(before.size() > 200 ? before.size() - 200 : 0);
  std::smatch match;
  std::string category;
  auto passedAs = [&](const std::string& argument) {
    const std::regex use("DebugLogV?\\s*\\(\\s*((?:zr::)?\\w+)\\s*,\\s*" + argument);
    std::smatch found;
    return std::regex_search(file.text, found, use) ? found[1].str() : std::string();
  };
  if (std::regex_search(near, match, kDirect)) {
    category = match[1];
  } else if (std::regex_search(near, match, kWrapper)) {
    if (std::regex_search(file.text, match, kWrapperBody)) category = match[1];
  } else if (std::regex_search(near, match, kAssigned)) {
    category = passedAs(match[1].str() + "\\s*[,)]");
  } else if (std::regex_search(near, match, kReturned)) {
    std::string function;
    for (std::sregex_iterator it(before.begin(), before.end(), kFunctionHead), end; it != end; ++it) {
      const std::string name = (*it)[1];
      if (name != "if" && name != "for" && name != "while" && name != "switch" && name != "catch") function = name;
    }
    if (!function.empty()) category = passedAs(function + "\\s*\\(");
  }
  if (category.empty()) return "";
  return ResolveText(category, file, sources).value_or("");
}

TEST(CategoryOfALineTest, EachFormOfCallGivesItsCategory) {
  const std::vector<SourceFile> headers = {
      {"log/include/log/DebugLog.h", "inline constexpr const wchar_t* kLogRemovableMedia = L\"REMOVABLE_MEDIA_CTRL\";\n"
                             "inline constexpr const wchar_t* kLogDebug = L\"Debug\";\n"}};
  struct Case {
    const char* what;
    std::string text;
    std::string category;
  };
  const Case cases[] = {
      {"direct", "void F() { DebugLog(kLogDebug, L\"KVR a %s\", x); }", "Debug"},
      {"qualified", "void F() { zr::DebugLog(zr::kLogRemovableMedia,\n    L\"KVR a\"); }", "REMOVABLE_MEDIA_CTRL"},
      {"the file's wrapper",
       "void Log(const wchar_t* f, ...) { DebugLogV(kLogRemovableMedia, f, a); }\nvoid G() { Log(L\"KVR a\"); }",
       "REMOVABLE_MEDIA_CTRL"},
      {"through a variable",
       "void F() { const wchar_t* line = L\"KVR a\";\n if (x) line = L\"KVR b\";\n DebugLog(kLogDebug, line); }", "Debug"},
      {"returned by a function",
       "const wchar_t* Line(DWORD e) {\n  switch (Classify(e)) {\n    case 1: return L\"KVR a\";\n  }\n}\n"
       "void F() { DebugLog(kLogDebug, Line(error)); }",
       "Debug"},
      {"built elsewhere", "void F() { Write(L\"KVR a\"); }", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SourceFile file{"audit/X.cpp", c.text};
    const auto literals = WideLiterals(c.text);
    ASSERT_FALSE(literals.empty());
    for (const WideLiteral& literal : literals) EXPECT_EQ(CategoryAt(file, literal.at, headers), c.category) << literal.value;
  }
}

TEST_F(IntegrationGuideTest, EveryDiagnosticLineHasItsRowWithItsCategory) {
  const Table& table = TableWithHeader(tables, {"Line", "Category", "Meaning"});
  std::map<std::string, std::string> rows;  // line -> category
  for (const auto& row : table.rows) {
    const std::string line = OneSpan(row, 0);
    EXPECT_TRUE(rows.emplace(line, OneSpan(row, 1)).second) << "two rows for " << line;
    EXPECT_FALSE(Cell(row, 2).empty()) << "no meaning given for " << line;
  }

  const std::set<std::string> shipped = WideStringsStartingWith(dll, "KVR ");
  ASSERT_FALSE(shipped.empty()) << "no \"KVR \" string found in " << ShippedDll();
  for (const std::string& line : shipped) EXPECT_EQ(rows.count(line), 1u) << "no row for the module's line: " << line;
  for (const auto& [line, category] : rows) {
    if (kRowsAwaitingTheirLine.count(line) != 0) {
      EXPECT_EQ(shipped.count(line), 0u) << "the module writes it now; remove it from kRowsAwaitingTheirLine: " << line;
    } else {
      EXPECT_EQ(shipped.count(line), 1u) << "a row for a line the module does not hold: " << line;
    }
  }

  // The categories: every literal of a row in the sources, each call's own.
  std::set<std::string> categories;
  for (const SourceFile& file : sources) {
    if (file.path != "log/include/log/DebugLog.h") continue;
    for (const WideLiteral& literal : WideLiterals(file.text)) categories.insert(literal.value);
  }
  ASSERT_EQ(categories, (std::set<std::string>{"Debug", "REMOVABLE_MEDIA_CTRL"}));
  std::map<std::string, std::set<std::string>> found;  // line -> categories of its calls
  for (const SourceFile& file : sources) {
    for (const WideLiteral& literal : WideLiterals(file.text)) {
      if (literal.value.compare(0, 4, "KVR ") != 0) continue;
      const std::string category = CategoryAt(file, literal.at, sources);
      EXPECT_NE(category, "") << file.path << ": cannot tell the category of \"" << literal.value
                              << "\"; pass it as DebugLog(category, L\"...\")";
      found[literal.value].insert(category);
    }
  }
  for (const auto& [line, category] : rows) {
    EXPECT_EQ(categories.count(category), 1u) << "unknown category " << category << " for " << line;
    const auto calls = found.find(line);
    if (calls == found.end()) {
      EXPECT_TRUE(kRowsAwaitingTheirLine.count(line) != 0 || shipped.count(line) == 0)
          << "in the DLL but in none of the module's sources as one literal: " << line;
      continue;
    }
    EXPECT_EQ(calls->second, std::set<std::string>{category}) << "category of " << line;
  }
}

// --- Events ---

TEST_F(IntegrationGuideTest, EveryEventHasItsRow) {
  const Table& table = TableWithHeader(tables, {"Event", "Name", "Created by"});
  std::map<std::string, std::string> rows;
  for (const auto& row : table.rows) {
    rows[OneSpan(row, 0)] = OneSpan(row, 1);
    EXPECT_FALSE(Cell(row, 2).empty()) << "who creates " << OneSpan(row, 0) << "?";
  }
  std::map<std::string, std::string> named;
  static const std::regex kName(R"re(\b(\w+)\s*=\s*L"(Global\\\\[^"]*)")re");
  for (const SourceFile& file : sources) {
    if (file.path != "environment/include/environment/ControlSignals.h") continue;
    for (std::sregex_iterator it(file.text.begin(), file.text.end(), kName), end; it != end; ++it) {
      std::string name = (*it)[2];
      name.replace(name.find("\\\\"), 2, "\\");
      named[(*it)[1]] = name;
    }
  }
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(rows, named);
  std::set<std::string> documented;
  for (const auto& entry : rows) documented.insert(entry.second);
  EXPECT_EQ(WideStringsStartingWith(dll, "Global\\"), documented);
}

// --- INI files ---

struct IniAccess {
  std::string where;  // file:function, for the messages
  std::optional<std::string> section, key, fallback, file;
  bool write = false;
};

std::vector<IniAccess> IniAccesses(const std::vector<SourceFile>& sources) {
  struct Reader {
    const char* function;
    int section, key, fallback, file;
    bool write;
  };
  static const Reader kReaders[] = {
      {"GetPrivateProfileStringW", 0, 1, 2, 5, false},
      {"WritePrivateProfileStringW", 0, 1, -1, 3, true},
      {"ReadIni", 0, 1, 2, 3, false},
      {"ReadIniFlag", 0, 1, -1, 3, false},
  };
  std::vector<IniAccess> accesses;
  for (const SourceFile& file : sources) {
    for (const Reader& reader : kReaders) {
      for (const auto& args : CallArguments(file.text, reader.function)) {
        auto arg = [&](int i) { return i >= 0 && static_cast<std::size_t>(i) < args.size() ? args[i] : std::string(); };
        IniAccess access;
        access.where = file.path + ": " + reader.function + "(" + arg(0) + ", " + arg(1) + ", ...)";
        access.key = ResolveText(arg(reader.key), file, sources);
        // A key passed on from a parameter: the helper's callers are the accesses.
        if (!access.key) continue;
        access.section = ResolveText(arg(reader.section), file, sources);
        if (reader.fallback >= 0) access.fallback = ResolveText(arg(reader.fallback), file, sources);
        access.file = IniFileNamed(arg(reader.file), file, sources);
        access.write = reader.write;
        accesses.push_back(access);
      }
    }
  }
  return accesses;
}

TEST_F(IntegrationGuideTest, EveryIniReadAndWriteHasItsRow) {
  const Table& table = TableWithHeader(tables, {"File", "Section", "Key", "Default", "Values", "Access"});
  const std::vector<IniAccess> accesses = IniAccesses(sources);
  ASSERT_GE(accesses.size(), 10u) << "the sources' INI calls were not found";
  std::vector<bool> rowUsed(table.rows.size(), false);
  for (const IniAccess& access : accesses) {
    bool matched = false;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      const auto& row = table.rows[r];
      const auto sections = CodeSpans(Cell(row, 1));
      if (OneSpan(row, 2) != *access.key) continue;
      if (access.section && std::find(sections.begin(), sections.end(), *access.section) == sections.end()) continue;
      if (access.file && BaseName(OneSpan(row, 0)) != *access.file) continue;
      const std::string how = Cell(row, 5);
      if (how.find(access.write ? "written" : "read") == std::string::npos) continue;
      if (!access.write && access.fallback) {
        const auto spans = CodeSpans(Cell(row, 3));
        const std::string fallback = spans.empty() ? (Cell(row, 3) == "empty" ? "" : "?") : spans[0];
        EXPECT_EQ(fallback, *access.fallback) << "default of " << access.where;
      }
      matched = true;
      rowUsed[r] = true;
    }
    EXPECT_TRUE(matched) << "no row for " << (access.write ? "the write " : "the read ") << access.where << " (file "
                         << access.file.value_or("?") << ")";
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    EXPECT_TRUE(rowUsed[r]) << "no read or write in the module for the row " << OneSpan(table.rows[r], 0) << " "
                            << OneSpan(table.rows[r], 2);
  }

  std::set<std::string> shippedFiles, documentedFiles;
  for (const std::string& name : WideAsciiStringsEndingWith(dll, ".ini")) shippedFiles.insert(BaseName(name));
  for (const auto& row : table.rows) documentedFiles.insert(BaseName(OneSpan(row, 0)));
  EXPECT_EQ(documentedFiles, shippedFiles);
}

// --- Registry ---

TEST_F(IntegrationGuideTest, EveryRegistryKeyAndValueHasItsRow) {
  const Table& table = TableWithHeader(tables, {"Registry key", "Values", "View"});
  std::set<std::string> documentedKeys, documentedValues;
  for (const auto& row : table.rows) {
    documentedKeys.insert(OneSpan(row, 0));
    for (const std::string& value : CodeSpans(Cell(row, 1))) documentedValues.insert(value);
  }
  std::set<std::string> keys, values;
  for (const SourceFile& file : sources) {
    for (const auto& args : CallArguments(file.text, "RegOpenKeyExW")) {
      if (const auto key = ResolveText(args.size() > 1 ? args[1] : "", file, sources)) keys.insert(*key);
    }
    for (const char* reader : {"RegQueryValueExW", "ReadEnvironmentValue", "ReadRegistryText"}) {
      for (const auto& args : CallArguments(file.text, reader)) {
        if (const auto value = ResolveText(args.size() > 1 ? args[1] : "", file, sources)) values.insert(*value);
      }
    }
  }
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(documentedKeys, keys);
  EXPECT_EQ(documentedValues, values);
}

// --- The runtime: what the DLL imports ---

// Every DLL of the import table has its row, and every row's DLL is
// imported; every function a row quotes is imported from that DLL, and a row
// that quotes functions quotes all that the DLL takes from there (the two
// broad ones, KERNEL32 and the C runtime, are described, not listed).
TEST_F(IntegrationGuideTest, EveryImportedDllHasItsRowWithTheFunctionsItCalls) {
  const Table& table = TableWithHeader(tables, {"Imported DLL", "What the module calls there"});
  const auto imports = ImportedFunctions(dll);
  ASSERT_GE(imports.size(), 3u) << "the import table of " << ShippedDll() << " was not read";
  std::set<std::string> documented;
  for (const auto& row : table.rows) {
    const std::string name = OneSpan(row, 0);
    documented.insert(name);
    const auto spans = CodeSpans(Cell(row, 1));
    const std::set<std::string> quoted(spans.begin(), spans.end());
    const auto imported = imports.find(name);
    if (imported == imports.end()) continue;
    if (quoted.empty()) {
      EXPECT_FALSE(Cell(row, 1).empty()) << "what does the module call in " << name << "?";
    } else {
      EXPECT_EQ(quoted, imported->second) << "functions the module imports from " << name;
    }
  }
  std::set<std::string> shipped;
  for (const auto& entry : imports) shipped.insert(entry.first);
  EXPECT_EQ(documented, shipped);
}

TEST(ImportTableTest, ReadsDllsAndNamedFunctionsAndRefusesWhatIsNoImage) {
  EXPECT_THROW(ImportedFunctions(std::string(100, 'x')), std::runtime_error);
  EXPECT_THROW(ImportedFunctions("MZ"), std::runtime_error);
  // A PE32 image of one section holding one import descriptor for
  // "A.dll" with the function "Fn" by name and one by ordinal.
  std::string image(0x400, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  image[0] = 'M';
  image[1] = 'Z';
  put32(60, 0x40);
  put32(0x40, 0x00004550u);
  const std::size_t file = 0x44, optional = file + 20;
  image[file + 2] = 1;                    // one section
  image[file + 16] = static_cast<char>(224);  // optional header size
  image[optional] = 0x0B;
  image[optional + 1] = 0x01;
  put32(optional + 104, 0x1000);          // import directory RVA
  const std::size_t section = optional + 224;
  put32(section + 8, 0x200);              // virtual size
  put32(section + 12, 0x1000);            // RVA
  put32(section + 16, 0x200);             // raw size
  put32(section + 20, 0x200);             // raw offset
  const std::size_t base = 0x200;         // RVA 0x1000
  put32(base + 0, 0x1040);                // lookup table
  put32(base + 12, 0x1060);               // name
  put32(base + 16, 0x1040);               // thunks
  put32(base + 0x40, 0x1070);             // by name
  put32(base + 0x44, 0x80000005u);        // by ordinal
  image.replace(base + 0x60, 6, std::string("A.dll\0", 6));
  image.replace(base + 0x72, 3, std::string("Fn\0", 3));
  const auto imports = ImportedFunctions(image);
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports.begin()->first, "A.dll");
  EXPECT_EQ(imports.begin()->second, std::set<std::string>{"Fn"});
}

// --- Audit file names and the other output ---

TEST_F(IntegrationGuideTest, QuotedNamesAndOutputAreTheModules) {
  for (const std::vector<std::string>& header : {std::vector<std::string>{"Audit file", "Name", "In the module as"},
                                                 std::vector<std::string>{"Output", "Text", "When"},
                                                 std::vector<std::string>{"Version field", "Value"}}) {
    const Table& table = TableWithHeader(tables, header);
    const std::size_t column = header[0] == "Output" ? 1 : header[0] == "Version field" ? 0 : 2;
    ASSERT_FALSE(table.rows.empty());
    for (const auto& row : table.rows) {
      const auto spans = CodeSpans(Cell(row, column));
      EXPECT_FALSE(spans.empty()) << "nothing quoted for " << Cell(row, 0);
      for (const std::string& text : spans) {
        EXPECT_TRUE(HoldsWideText(dll, text)) << "not in the DLL: \"" << text << "\" (" << Cell(row, 0) << ")";
      }
    }
  }
}

}  // namespace
