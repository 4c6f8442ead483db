// The XML library against pugixml, RapidXML, tinyxml2, expat and libxml2 in
// one run: parsing, loading, building, saving, transcoding and memory.
// Writes the tables (Markdown) and the plot data; scripts/bench.sh runs it
// pinned to two cores and turns the output into bench/RESULTS.md.
//   xml_bench generate DIR [scale]     writes the synthetic inputs
//   xml_bench run DIR OUT [runs]        measures, writes OUT/tables.md, *.dat
//   xml_bench smoke                     tiny inputs, one run, checks the counts
//   xml_bench profile DIR WHAT SECONDS [FILE]
//                                       repeats one library operation (index,
//                                       load, load-memory, build, build-small,
//                                       save) for a profiler; the first three
//                                       take FILE
//                                       (audit-50MB by default)
// ZR_BENCH_ONLY=parsing,transcoding (any of parsing, files, building,
// transcoding, memory) limits a run to those sections while tuning one path.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchInputs.h"
#include "BenchTiming.h"
#include "LibraryRuns.h"
#include "PeerParsers.h"
#include "PlainTranscode.h"

namespace zr::bench {
namespace {

struct Options {
  int runs = 7;
  std::vector<std::size_t> buildSizes{1000, 10000, 100000, 1000000};
  std::size_t saveElements = 1000000;
  std::size_t transcodeBytes = 8 << 20;
  std::vector<std::size_t> memoryElements{100000, 1000000};
  int systemFiles = 3;
  bool smoke = false;
};

std::string Fixed(double v, int digits) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

std::string Cell(const Timing& t, double work, double scale, int digits) {
  return Fixed(work / t.median * scale, digits) + " ±" + Fixed(t.spread() * 100, 0) + "%";
}

class Report {
 public:
  explicit Report(const Options& o) : o_(o) {}
  int failures = 0;
  std::ostringstream md;
  std::ostringstream throughput;  // gnuplot: input, then MB/s per parser
  std::ostringstream scaling;     // gnuplot: N, then ns per element per builder
  std::map<std::string, double> ratios;

  void count(const std::string& what, std::uint64_t found, std::uint64_t expected) {
    if (found == 0 || (expected != 0 && found != expected)) {
      std::fprintf(stderr, "element count of %s: %llu, expected %llu\n", what.c_str(),
                   static_cast<unsigned long long>(found), static_cast<unsigned long long>(expected));
      ++failures;
    }
  }

  void parsing(const std::vector<Input>& inputs) {
    const auto& peers = Peers();
    md << "## Parsing from memory (MB/s of the UTF-8 source, median ±spread)\n\n"
       << "The library's *index* column is `AssignText` of text already in UTF-16; *load* decodes the UTF-8 "
          "with the library's transcoder and then indexes. The peers parse the UTF-8 text.\n\n"
       << "| input | MB | library index | library load |";
    for (const Peer& p : peers) md << " " << p.name << " |";
    md << "\n|---|---|---|---|";
    for (std::size_t i = 0; i < peers.size(); ++i) md << "---|";
    md << "\n";
    throughput << "input \"library index\" \"library load\"";
    for (const Peer& p : peers) throughput << " \"" << p.name << "\"";
    throughput << "\n";
    std::ostringstream counts;
    counts << "\nElements each parser found (so that none is measured doing nothing):\n\n| input | library |";
    for (const Peer& p : peers) counts << " " << p.name << " |";
    counts << "\n|---|---|";
    for (std::size_t i = 0; i < peers.size(); ++i) counts << "---|";
    counts << "\n";
    double worstIndex = 1e9, worstLoad = 1e9;
    for (const Input& in : inputs) {
      const double mb = static_cast<double>(in.bytes.size()) / 1e6;
      const std::u16string text = Utf16Of(in.bytes);
      std::uint64_t libCount = 0;
      const Timing index = Measure(o_.runs, [&] { libCount = LibraryIndex(text); });
      std::uint64_t loadCount = 0;
      const Timing load = Measure(o_.runs, [&] { loadCount = LibraryLoadMemory(in.bytes); });
      count("library load " + in.name, loadCount, libCount);
      md << "| " << in.name << " | " << Fixed(mb, 2) << " | " << Cell(index, mb, 1, 0) << " | " << Cell(load, mb, 1, 0) << " |";
      throughput << "\"" << in.name << "\" " << Fixed(mb / index.median, 1) << " " << Fixed(mb / load.median, 1);
      counts << "| " << in.name << " | " << libCount << " |";
      for (const Peer& p : peers) {
        std::uint64_t n = 0;
        const Timing t = Measure(o_.runs, [&] { n = p.parse(in.bytes, nullptr); });
        // A strict parser that refuses an input (the /usr/share files are not
        // all well-formed) found nothing: its time is no throughput.
        md << " " << (n == 0 ? std::string("refused") : Cell(t, mb, 1, 0)) << " |";
        throughput << " " << (n == 0 ? std::string("0") : Fixed(mb / t.median, 1));
        counts << " " << n << " |";
        // The synthetic inputs are well-formed: every parser must agree.
        if (in.path.rfind("/usr/share", 0) != 0) count(std::string(p.name) + " " + in.name, n, libCount);
        if (p.name == std::string("pugixml parse_minimal")) {
          worstIndex = std::min(worstIndex, t.median / index.median);
          worstLoad = std::min(worstLoad, t.median / load.median);
        }
      }
      md << "\n";
      throughput << "\n";
      counts << "\n";
    }
    md << counts.str() << "\n";
    ratios["index UTF-16 / pugixml parse_minimal (worst input)"] = worstIndex;
    ratios["load from memory / pugixml parse_minimal (worst input)"] = worstLoad;
  }

  void loadingFiles(const std::vector<Input>& inputs) {
    const auto& peers = Peers();
    md << "## Loading from a file (page cache; MB/s)\n\n| input | library `LoadTextFile` |";
    for (const Peer& p : peers) if (p.load) md << " " << p.name << " |";
    md << "\n|---|---|";
    for (const Peer& p : peers) if (p.load) md << "---|";
    md << "\n";
    double worst = 1e9;
    for (const Input& in : inputs) {
      const double mb = static_cast<double>(in.bytes.size()) / 1e6;
      std::uint64_t libCount = 0;
      const Timing lib = Measure(o_.runs, [&] { libCount = LibraryLoadFile(in.path); });
      count("library LoadTextFile " + in.name, libCount, 0);
      md << "| " << in.name << " | " << Cell(lib, mb, 1, 0) << " |";
      for (const Peer& p : peers) {
        if (!p.load) continue;
        std::uint64_t n = 0;
        const Timing t = Measure(o_.runs, [&] { n = p.load(in.path); });
        md << " " << (n == 0 ? std::string("refused") : Cell(t, mb, 1, 0)) << " (" << n << ") |";
        if (p.name == std::string("pugixml parse_minimal")) worst = std::min(worst, t.median / lib.median);
      }
      md << "\n";
    }
    md << "\n";
    ratios["LoadTextFile / pugixml load_file parse_minimal (worst input)"] = worst;
  }

  void building(const std::string& tempFolder) {
    const auto& peers = Peers();
    const std::string value8 = "张伟 (信息安全部) 4C530001230412116042";
    const std::u16string value16 = Utf16Of(value8);
    md << "## Building a document element by element (ns per element)\n\n"
          "The library follows the audit writer: `InsertElement` of each element with its value (entity-encoded), "
          "CR LF between elements. The peers append a child and set its text.\n\n| N | library |";
    scaling << "N library";
    for (const Peer& p : peers) {
      if (!p.build) continue;
      md << " " << p.name << " |";
      scaling << " \"" << p.name << "\"";
    }
    md << "\n|---|---|";
    for (const Peer& p : peers) if (p.build) md << "---|";
    md << "\n";
    scaling << "\n";
    std::map<std::string, std::vector<double>> perN;
    for (const std::size_t n : o_.buildSizes) {
      const int runs = n >= 1000000 ? std::max(1, o_.runs / 2) : o_.runs;
      // A small build takes microseconds: each timed run repeats it, for
      // every builder alike, so that a run lasts long enough to time.
      const std::size_t repeats = o_.smoke ? 1 : std::max<std::size_t>(1, 100000 / n);
      const double per = static_cast<double>(n) * static_cast<double>(repeats);
      std::uint64_t built = 0;
      const Timing lib = Measure(runs, [&] {
        for (std::size_t r = 0; r < repeats; ++r) built = LibraryBuild(n, value16, "");
      });
      count("library build", built, n);
      const double libNs = lib.median / per * 1e9;
      perN["library"].push_back(libNs);
      md << "| " << n << " | " << Fixed(libNs, 1) << " ±" << Fixed(lib.spread() * 100, 0) << "% |";
      scaling << n << " " << Fixed(libNs, 2);
      for (const Peer& p : peers) {
        if (!p.build) continue;
        const Timing t = Measure(runs, [&] {
          for (std::size_t r = 0; r < repeats; ++r) built = p.build(n, value8, "");
        });
        count(std::string(p.name) + " build", built, n);
        const double ns = t.median / per * 1e9;
        perN[p.name].push_back(ns);
        md << " " << Fixed(ns, 1) << " ±" << Fixed(t.spread() * 100, 0) << "% |";
        scaling << " " << Fixed(ns, 2);
      }
      md << "\n";
      scaling << "\n";
    }
    md << "| largest / smallest N | " << Fixed(perN["library"].back() / perN["library"].front(), 2) << " |";
    for (const Peer& p : peers) {
      if (p.build) md << " " << Fixed(perN[p.name].back() / perN[p.name].front(), 2) << " |";
    }
    md << "\n\n";
    ratios["build ns/element, library / pugixml (largest N; at most 1)"] = perN["library"].back() / perN["pugixml parse_minimal"].back();
    ratios["build ns/element, largest N / smallest N (library; at most 1.2)"] = perN["library"].back() / perN["library"].front();

    md << "## Saving " << o_.saveElements << " elements as UTF-8 (build + save, less build alone; ns per element)\n\n"
       << "| library `SaveTextFile` |";
    for (const Peer& p : peers) if (p.build) md << " " << p.name << " |";
    md << "\n|---|";
    for (const Peer& p : peers) if (p.build) md << "---|";
    md << "\n|";
    const std::string file = tempFolder + "/saved.xml";
    const std::size_t n = o_.saveElements;
    const int runs = std::max(1, o_.runs / 2);
    const auto saveNs = [&](auto build) {
      const Timing with = Measure(runs, [&] { build(file); });
      const Timing without = Measure(runs, [&] { build(""); });
      return (with.median - without.median) / static_cast<double>(n) * 1e9;
    };
    const double libSave = saveNs([&](const std::string& f) { count("library save", LibraryBuild(n, value16, f), n); });
    md << " " << Fixed(libSave, 1) << " |";
    double pugiSave = 0;
    for (const Peer& p : peers) {
      if (!p.build) continue;
      const double ns = saveNs([&](const std::string& f) { count(std::string(p.name) + " save", p.build(n, value8, f), n); });
      if (p.name == std::string("pugixml parse_minimal")) pugiSave = ns;
      md << " " << Fixed(ns, 1) << " |";
    }
    md << "\n\n";
    ratios["save speed, library / pugixml (at least 1)"] = pugiSave / libSave;
  }

  void transcoding() {
    md << "## Transcoding as saving and reading run it (G source units/s)\n\n"
          "| direction | text | library | plain one-pass loop | library / plain |\n|---|---|---|---|---|\n";
    const std::pair<const char*, std::string> texts[] = {{"ASCII-heavy", AsciiHeavyText(o_.transcodeBytes)},
                                                         {"CJK-heavy", CjkHeavyText(o_.transcodeBytes)}};
    for (const auto& [what, utf8] : texts) {
      const std::u16string utf16 = Utf16Of(utf8);
      std::string out8, plain8;
      std::u16string out16, plain16;
      const Timing lib16 = Measure(o_.runs, [&] { Keep(LibraryUtf16ToUtf8(utf16, out8)); });
      const Timing plainTo8 = Measure(o_.runs, [&] { Keep(PlainUtf16ToUtf8(utf16, plain8)); });
      const Timing lib8 = Measure(o_.runs, [&] { Keep(LibraryUtf8ToUtf16(utf8, out16)); });
      const Timing plainTo16 = Measure(o_.runs, [&] { Keep(PlainUtf8ToUtf16(utf8, plain16)); });
      if (out8 != plain8 || out16 != plain16) {
        std::fprintf(stderr, "transcoding of %s differs from the plain loop\n", what);
        ++failures;
      }
      const double u16 = static_cast<double>(utf16.size()) / 1e9, u8 = static_cast<double>(utf8.size()) / 1e9;
      md << "| UTF-16 → UTF-8 | " << what << " | " << Cell(lib16, u16, 1, 2) << " | " << Cell(plainTo8, u16, 1, 2) << " | "
         << Fixed(plainTo8.median / lib16.median, 2) << " |\n";
      md << "| UTF-8 → UTF-16 | " << what << " | " << Cell(lib8, u8, 1, 2) << " | " << Cell(plainTo16, u8, 1, 2) << " | "
         << Fixed(plainTo16.median / lib8.median, 2) << " |\n";
      ratios[std::string("UTF-16 to UTF-8, library / plain loop, ") + what] = plainTo8.median / lib16.median;
      ratios[std::string("UTF-8 to UTF-16, library / plain loop, ") + what] = plainTo16.median / lib8.median;
    }
    md << "\n";
  }

  void memory() {
    const auto& peers = Peers();
    md << "## Memory per element (heap bytes the parsed document holds, from the allocator's count)\n\n"
          "For the library: the index alone (its allocations less the UTF-16 text buffer), then with the text. "
          "For the peers: everything the document holds.\n\n| elements | library index | library with text |";
    for (const Peer& p : peers) md << " " << p.name << " |";
    md << "\n|---|---|---|";
    for (std::size_t i = 0; i < peers.size(); ++i) md << "---|";
    md << "\n";
    double worst = 0;
    for (const std::size_t elements : o_.memoryElements) {
      const std::string doc = AuditDocument(elements * 47);
      const std::u16string text = Utf16Of(doc);
      std::size_t held = 0;
      const std::uint64_t n = LibraryIndex(text, &held);
      const double perElement = static_cast<double>(held) / static_cast<double>(n);
      worst = std::max(worst, perElement);
      md << "| " << n << " | " << Fixed(perElement, 1) << " | " << Fixed((static_cast<double>(held) + text.size() * 2.0) / n, 1) << " |";
      for (const Peer& p : peers) {
        std::size_t peerHeld = 0;
        const std::uint64_t found = p.parse(doc, &peerHeld);
        md << " " << (peerHeld ? Fixed(static_cast<double>(peerHeld) / static_cast<double>(found), 1) : std::string("—")) << " |";
      }
      md << "\n";
    }
    md << "\n";
    ratios["index bytes per element at 1e5 and more (at most 40)"] = worst;
  }

  void targets() {
    md << "## Against the targets\n\n| measurement | ratio |\n|---|---|\n";
    for (const auto& [what, ratio] : ratios) md << "| " << what << " | " << Fixed(ratio, 2) << " |\n";
    md << "\n";
  }

 private:
  const Options& o_;
};

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int Run(const std::string& inputs, const std::string& outFolder, const Options& options) {
  std::filesystem::create_directories(outFolder);
  const std::vector<Input> all = LoadInputs(inputs, options.systemFiles);
  if (all.empty()) {
    std::fprintf(stderr, "no inputs in %s\n", inputs.c_str());
    return 1;
  }
  const char* only = std::getenv("ZR_BENCH_ONLY");
  const auto wanted = [&](const char* section) {
    if (only == nullptr || *only == '\0') return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + section + ",") != std::string::npos;
  };
  Report report(options);
  if (wanted("parsing")) report.parsing(all);
  if (wanted("files")) report.loadingFiles(all);
  if (wanted("building")) report.building(outFolder);
  if (wanted("transcoding")) report.transcoding();
  if (wanted("memory")) report.memory();
  report.targets();
  std::filesystem::remove(outFolder + "/saved.xml");
  const bool written = WriteText(outFolder + "/tables.md", report.md.str()) &&
                       WriteText(outFolder + "/throughput.dat", report.throughput.str()) &&
                       WriteText(outFolder + "/scaling.dat", report.scaling.str());
  std::fputs(report.md.str().c_str(), stdout);
  return report.failures == 0 && written ? 0 : 1;
}

// One library operation over and over, for perf to sample.
int Profile(const std::string& inputs, const std::string& what, double seconds, const std::string& input) {
  const std::string path = input.empty() ? inputs + "/audit-50MB.xml" : input;
  std::string bytes;
  if (!ReadFile(path, bytes)) return 1;
  const std::u16string text = Utf16Of(bytes);
  const std::u16string value = Utf16Of("张伟 (信息安全部) 4C530001230412116042");
  const std::string saved = inputs + "/profile-saved.xml";
  const auto begin = std::chrono::steady_clock::now();
  const auto until = begin + std::chrono::duration<double>(seconds);
  long operations = 0;
  for (; std::chrono::steady_clock::now() < until; ++operations) {
    if (what == "index") Keep(LibraryIndex(text));
    else if (what == "load") Keep(LibraryLoadFile(path));
    else if (what == "load-memory") Keep(LibraryLoadMemory(bytes));
    else if (what == "build") Keep(LibraryBuild(1000000, value, ""));
    else if (what == "build-small") Keep(LibraryBuild(1000, value, ""));
    else if (what == "save") Keep(LibraryBuild(1000000, value, saved));
    else return 2;
  }
  std::filesystem::remove(saved);
  // The rate, for comparing two builds of the library without a profiler.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::fprintf(stderr, "%s: %ld operations, %.3f ms each\n", what.c_str(), operations, elapsed / operations * 1e3);
  return 0;
}

}  // namespace
}  // namespace zr::bench

int main(int argc, char** argv) {
  using namespace zr::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc > 2) return GenerateInputs(argv[2], argc > 3 ? std::atof(argv[3]) : 1.0) ? 0 : 1;
  if (mode == "run" && argc > 3) {
    Options options;
    if (argc > 4) options.runs = std::max(1, std::atoi(argv[4]));
    return Run(argv[2], argv[3], options);
  }
  if (mode == "profile" && argc > 4) return Profile(argv[2], argv[3], std::atof(argv[4]), argc > 5 ? argv[5] : "");
  if (mode == "smoke") {
    // Small inputs and one run: the benchmark still builds, runs and finds
    // every element; its figures mean nothing.
    const std::string folder = (std::filesystem::temp_directory_path() / ("zr-bench-smoke-" + std::to_string(::getpid()))).string();
    Options options;
    options.runs = 1;
    options.buildSizes = {100, 1000};
    options.saveElements = 1000;
    options.transcodeBytes = 64 << 10;
    options.memoryElements = {1000};
    options.systemFiles = 1;
    options.smoke = true;
    const int status = GenerateInputs(folder, 0.002) ? Run(folder, folder + "/out", options) : 1;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
  }
  std::fprintf(stderr, "usage: xml_bench generate DIR [scale] | run DIR OUT [runs] | smoke\n");
  return 2;
}
