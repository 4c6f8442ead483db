// The XML library against pugixml, RapidXML, tinyxml2, expat and libxml2:
// parsing, loading, building, saving, transcoding and memory, each row in
// two heap states. Writes the tables (Markdown) and the plot data;
// scripts/bench.sh runs it pinned to two cores and turns the output into
// bench/RESULTS.md.
//   xml_bench generate DIR [scale]      writes the synthetic inputs
//   xml_bench run DIR OUT [runs] [BEFORE] [I686]
//                                       measures, writes OUT/tables.md,
//                                       OUT/start.tsv, OUT/warm.tsv,
//                                       OUT/memory.tsv, *.dat; with BEFORE
//                                       (a folder holding an earlier run's
//                                       .tsv files) the tables show its
//                                       figures beside, with I686 (the same
//                                       from the benchmark's 32-bit build)
//                                       those as well ("" for none)
//   xml_bench render DIR OUT [BEFORE] [I686]
//                                       the tables again from the .tsv files
//   xml_bench smoke                     tiny inputs, one run, checks the counts
//   xml_bench profile DIR WHAT SECONDS [FILE]
//                                       repeats one library operation (index,
//                                       load, load-memory, build, build-mid,
//                                       build-small, save, encode, encode-cjk)
//                                       for a profiler; the first
//                                       three take FILE (audit-50MB by default)
// Heap states: "start" runs every timed run in a fresh process with the
// allocator's defaults (as a program that loads one document sees it);
// "warm" runs them in one process with trimming and mapping of large
// blocks off, after one warm-up run. Internal modes: `once` (one run of
// one row, in a fresh process) and `warm` (every row in the warm state).
// ZR_BENCH_ONLY=parsing,transcoding (any of parsing, files, building,
// saving, transcoding, memory) limits a run to those sections.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchInputs.h"
#include "BenchTiming.h"
#include "LibraryRuns.h"
#include "PeerParsers.h"
#include "PlainTranscode.h"

namespace zr::bench {
namespace {

// Times XML operations and turns the timings into Markdown tables and plot data. The options and
// the inputs found expand into rows; each row becomes a job, run first in fresh child processes
// and then again in one long-lived child. Results pass between processes and later renderings as
// tab-separated text, joined to the rows by a key of section, name and column, so those strings
// must agree wherever they are written or looked up. The report checks the element counts, sets
// the rates beside those of other result folders, and decides the exit status along with the file
// writes. Row order matters: library rows come before the peers they are checked against.
struct Options {
  int runs = 7;
  std::vector<std::size_t> buildSizes{1000, 10000, 100000, 1000000};
  std::size_t saveElements = 1000000;
  std::size_t transcodeBytes = 8 << 20;
  std::vector<std::size_t> memoryElements{100000, 1000000};
  int systemFiles = 3;
  bool smoke = false;
};

// UTF-8 text that mixes one-byte and three-byte characters, so building and saving meet both. It
// holds no character that XML must escape.
const char* const kValue = "张伟 (信息安全部) 4C530001230412116042";
// The position is the state number used for every pair of results: 0 is start, 1 is warm.
const char* const kStates[] = {"start", "warm"};

// One measured row: a parser (column) on one subject (an input, a size N,
// a text) of a section.
struct Row {
  std::string section;  // parse, file, build, save, transcode
  std::string name;     // the input's name, N, or the text's kind
  std::string path;     // the input's file (parse, file), else "-"
  std::string column;   // who is measured
  std::size_t n = 0;    // elements (build, save) or bytes (transcode)
  // Documents built in one timed run; work already includes this factor, so rates stay per
  // element.
  std::size_t repeats = 1;
  int runs = 1;
  double work = 0;      // MB (parse, file), elements (build, save), units (transcode)

  // Identifies a row across processes and result files. It forms the first three fields of a
  // result line, so none of the three parts may contain a tab.
  std::string key() const { return section + "\t" + name + "\t" + column; }
};

// Formats with a fixed number of decimals. Result files use nine, which keeps seconds to the
// nanosecond.
std::string Fixed(double v, int digits) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// The order is relied on: the first two convert from UTF-16 and the last two from UTF-8, with the
// library at even positions and the plain loop right after it.
const char* const kTranscodeColumns[] = {"library UTF-16 → UTF-8", "plain UTF-16 → UTF-8", "library UTF-8 → UTF-16",
                                         "plain UTF-8 → UTF-16"};

std::string TranscodeText(const std::string& kind, std::size_t bytes) {
  return kind == "ASCII-heavy" ? AsciiHeavyText(bytes) : CjkHeavyText(bytes);
}

// Expands the options into rows, in the order they are run and printed. Rows of one input stay
// together so that its text is read once, and the library's row leads each group because
// checkCounts takes the expected count from it.
std::vector<Row> Rows(const std::vector<Input>& inputs, const Options& o, const std::string& only) {
  // Commas are put around both the list and the word so that only whole words match:
  // "parsing,files" becomes ",parsing,files,", which contains ",files," but not ",file,". An empty
  // list selects everything. The words differ from the section names stored in the rows.
  const auto wanted = [&](const char* section) {
    if (only.empty()) return true;
    return ("," + only + ",").find(std::string(",") + section + ",") != std::string::npos;
  };
  std::vector<Row> rows;
  for (const Input& in : inputs) {
    std::error_code ec;
    const double mb = static_cast<double>(std::filesystem::file_size(in.path, ec)) / 1e6;
    if (wanted("parsing")) {
      rows.push_back({"parse", in.name, in.path, "library index", 0, 1, o.runs, mb});
      rows.push_back({"parse", in.name, in.path, "library load", 0, 1, o.runs, mb});
      for (const Peer& p : Peers()) rows.push_back({"parse", in.name, in.path, p.name, 0, 1, o.runs, mb});
    }
    if (wanted("files")) {
      rows.push_back({"file", in.name, in.path, "library LoadTextFile", 0, 1, o.runs, mb});
      for (const Peer& p : Peers()) {
        // A peer without a loader gets no row at all, so make can call the pointer without testing
        // it.
        if (p.load) rows.push_back({"file", in.name, in.path, p.name, 0, 1, o.runs, mb});
      }
    }
  }
  if (wanted("building")) {
    // The repeats below bring the small sizes up to 100000 elements a run: 1000 elements are built
    // 100 times, 10000 ten times, and from 100000 upwards once.
    for (const std::size_t n : o.buildSizes) {
      // A small build takes microseconds: each timed run repeats it, for
      // every builder alike, so that a run lasts long enough to time.
      const std::size_t repeats = o.smoke ? 1 : std::max<std::size_t>(1, 100000 / n);
      // Every size gets every run: a large build in a fresh process varies
      // most (how fast the system hands out fresh memory).
      const double elements = static_cast<double>(n * repeats);
      rows.push_back({"build", std::to_string(n), "-", "library", n, repeats, o.runs, elements});
      for (const Peer& p : Peers()) {
        if (p.build) rows.push_back({"build", std::to_string(n), "-", p.name, n, repeats, o.runs, elements});
      }
    }
  }
  if (wanted("saving")) {
    const std::size_t n = o.saveElements;
    // Saving gets half the runs, rounded down but at least one: 7 becomes 3 and 1 stays 1.
    const int runs = std::max(1, o.runs / 2);
    rows.push_back({"save", std::to_string(n), "-", "library", n, 1, runs, static_cast<double>(n)});
    for (const Peer& p : Peers()) {
      if (p.save) rows.push_back({"save", std::to_string(n), "-", p.name, n, 1, runs, static_cast<double>(n)});
    }
  }
  if (wanted("transcoding")) {
    for (const char* kind : {"ASCII-heavy", "CJK-heavy"}) {
      const std::string utf8 = TranscodeText(kind, o.transcodeBytes);
      // Rates are per source unit, so the columns that read UTF-16 divide by its unit count and
      // those that read UTF-8 by the byte count.
      const double units16 = static_cast<double>(Utf16Of(utf8).size()), units8 = static_cast<double>(utf8.size());
      // The row carries the requested size rather than the text, because a fresh process generates
      // the text again from its kind and size.
      for (int c = 0; c < 4; ++c) rows.push_back({"transcode", kind, "-", kTranscodeColumns[c], o.transcodeBytes, 1, o.runs, c < 2 ? units16 : units8});
    }
  }
  return rows;
}

// What the jobs of one process share: the inputs read so far (setup for
// every parser; a fresh process reads just the one it measures).
class Context {
 public:
  // The value is converted to UTF-16 once here and handed to both the library's build and save
  // jobs.
  explicit Context(std::string tempFolder) : temp_(std::move(tempFolder)), value16_(Utf16Of(kValue)) {}

  // Turns a row into its job, or null when the column is unknown or the peer lacks a build or
  // save. A job may refer to the texts held here, so the context must outlive it and must not be
  // moved on to another input while the job is in use.
  std::unique_ptr<Job> make(const Row& r) {
    if (r.section == "parse" || r.section == "file") {
      if (r.column == "library index") return LibraryIndex(utf16(r.path));
      if (r.column == "library load") return LibraryLoadMemory(bytes(r.path));
      if (r.column == "library LoadTextFile") return LibraryLoadFile(r.path);
      const Peer* p = peer(r.column);
      if (p == nullptr) return nullptr;
      return r.section == "parse" ? p->parse(bytes(r.path)) : p->load(r.path);
    }
    if (r.section == "build") {
      if (r.column == "library") return LibraryBuild(r.n, r.repeats, value16_);
      const Peer* p = peer(r.column);
      return p && p->build ? p->build(r.n, r.repeats, kValue) : nullptr;
    }
    if (r.section == "save") {
      const std::string file = temp_ + "/saved.xml";
      if (r.column == "library") return LibrarySave(r.n, value16_, file);
      const Peer* p = peer(r.column);
      return p && p->save ? p->save(r.n, kValue, file) : nullptr;
    }
    if (r.section == "transcode") return transcode(r);
    return nullptr;
  }

  // Drops what the rows before this one needed.
  void keepOnly(const std::string& path) {
    // Rows without a file carry "-" as their path, so reaching the build rows also releases the
    // last input.
    if (path == held_) return;
    // These two strings name the path whose text is held. Clearing them makes the next request
    // read again instead of returning the emptied text.
    bytes_.clear();
    utf16_.clear();
    // Swapping frees the storage, so a large input does not stay on the heap while later rows are
    // measured.
    std::string().swap(bytesOf_);
    std::u16string().swap(utf16Of_);
    held_ = path;
  }

 private:
  // The output buffer is the caller's, sized for the worst case and
  // touched in setup (as the in-place parsers' buffers are); the timed step
  // converts into it.
  class Transcode final : public Job {
   public:
    // Both functions work on the context's own texts and buffers through a captured pointer, so
    // the job holds no text itself.
    Transcode(std::function<void()> setup, std::function<std::size_t()> f) : setup_(std::move(setup)), f_(std::move(f)) {}
    void setup() override { setup_(); }
    bool timed() override {
      units_ = f_();
      return true;
    }
    // The count reported for a conversion is the number of units it wrote; checkCounts treats 0
    // from the library or the plain loop as a failure.
    std::uint64_t finish() override { return units_; }

   private:
    std::function<void()> setup_;
    std::function<std::size_t()> f_;
    std::size_t units_ = 0;
  };

  // Finds a peer by its exact name. The pointer stays valid because the table lives for the whole
  // program.
  static const Peer* peer(const std::string& name) {
    for (const Peer& p : Peers()) {
      if (name == p.name) return &p;
    }
    return nullptr;
  }

  const std::string& bytes(const std::string& path) {
    if (bytes_ != path) {
      // The old texts go before the new file is read, so two inputs are not held at once.
      keepOnly(path);
      ReadFile(path, bytesOf_);
      bytes_ = path;
    }
    return bytesOf_;
  }
  const std::u16string& utf16(const std::string& path) {
    if (utf16_ != path) {
      // bytes may call keepOnly, which clears utf16_, so the path is recorded only after this
      // conversion.
      utf16Of_ = Utf16Of(bytes(path));
      utf16_ = path;
    }
    return utf16Of_;
  }

  std::unique_ptr<Job> transcode(const Row& r) {
    // The four columns of one kind share its text. Only the kind is compared, which is enough
    // because Rows gives every transcoding row of a run the same size.
    if (text8kind_ != r.name) {
      text8_ = TranscodeText(r.name, r.n);
      text16_ = Utf16Of(text8_);
      text8kind_ = r.name;
    }
    // Sized (and so filled) in setup only: resizing in the timed step would
    // fill again whatever the last conversion left beyond its output.
    const auto to8 = [this] { out8_.resize(text16_.size() * 3); };
    // One unit per input byte is the worst case here, reached by ASCII. In the other direction a
    // single unit needs at most 3 bytes, and a surrogate pair 4 bytes for its two units.
    const auto to16 = [this] { out16_.resize(text8_.size()); };
    if (r.column == kTranscodeColumns[0]) {
      return std::make_unique<Transcode>(to8, [this] { return LibraryUtf16ToUtf8(text16_, out8_.data(), out8_.size()); });
    }
    // The plain loop gets no buffer size and relies entirely on the worst-case sizing done by to8.
    if (r.column == kTranscodeColumns[1]) return std::make_unique<Transcode>(to8, [this] { return PlainUtf16ToUtf8(text16_, out8_.data()); });
    if (r.column == kTranscodeColumns[2]) {
      return std::make_unique<Transcode>(to16, [this] { return LibraryUtf8ToUtf16(text8_, out16_.data(), out16_.size()); });
    }
    return std::make_unique<Transcode>(to16, [this] { return PlainUtf8ToUtf16(text8_, out16_.data()); });
  }

  std::string temp_;
  std::u16string value16_;
  std::string held_, bytes_, utf16_;
  std::string bytesOf_;
  std::u16string utf16Of_;
  std::string text8kind_, text8_, out8_;
  std::u16string text16_, out16_;
};

using Results = std::map<std::string, Timing>;

// Writes eight tab-separated fields: the three of the key, then median, fastest, slowest, page
// faults and count. ReadResults depends on this order.
std::string Line(const Row& r, const Timing& t) {
  return r.key() + "\t" + Fixed(t.median, 9) + "\t" + Fixed(t.fastest, 9) + "\t" + Fixed(t.slowest, 9) + "\t" +
         std::to_string(t.faults) + "\t" + std::to_string(t.count) + "\n";
}

// Reads what Line wrote. A missing file gives an empty map, which the report shows as absent
// figures rather than an error.
Results ReadResults(const std::string& file) {
  Results results;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, '\t');) f.push_back(field);
    // Skips blank or cut-off lines, so the fixed positions below always exist.
    if (f.size() != 8) continue;
    Timing t;
    t.median = std::atof(f[3].c_str());
    t.fastest = std::atof(f[4].c_str());
    t.slowest = std::atof(f[5].c_str());
    t.faults = std::atol(f[6].c_str());
    t.count = std::strtoull(f[7].c_str(), nullptr, 10);
    results[f[0] + "\t" + f[1] + "\t" + f[2]] = t;
  }
  return results;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Resolves the running program through the proc link, so children start the same binary whatever
// the working directory or the name it was called by.
std::string Self() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

// Runs this program with `args`; its standard output, or nothing when it
// failed.
bool Spawn(const std::vector<std::string>& args, std::string& output) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // From here the child's standard output goes into the pipe; standard error is still shared, so
    // its messages stay visible.
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the argument list by this null entry.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips flushing the stdio buffers copied from the parent,
    // which would print their content twice; 127 tells the parent that the run failed.
    _exit(127);
  }
  // The parent must give up its write end, or the read loop would never see the end of the output.
  close(pipeFds[1]);
  output.clear();
  char buffer[4096];
  // Reads until the child closes its end, and only then waits for it. Waiting first could hang
  // both, with the child blocked on a full pipe.
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal counts as failed, as does any exit status other than 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The start state: each run of a row in a process of its own.
Timing MeasureFresh(const Row& r, const std::string& temp) {
  std::vector<Run> runs;
  for (int i = 0; i < r.runs; ++i) {
    std::string out;
    // The order of these arguments is the one Once reads back by position.
    if (!Spawn({Self(), "once", r.section, r.name, r.path, r.column, std::to_string(r.n), std::to_string(r.repeats), temp}, out)) {
      std::fprintf(stderr, "a run of %s / %s / %s failed\n", r.section.c_str(), r.name.c_str(), r.column.c_str());
      // A failed run still enters the summary, as a default Run, instead of being dropped from it.
      runs.push_back({});
      continue;
    }
    Run run;
    // The conversion %llu needs exactly this type, which the type of the count need not be, so the
    // value goes through a local.
    unsigned long long count = 0;
    std::sscanf(out.c_str(), "%lf %ld %llu", &run.seconds, &run.faults, &count);
    run.count = count;
    runs.push_back(run);
  }
  return Summarise(runs);
}

// The warm state: one process, trimming and mapping off, a warm-up run.
Timing MeasureWarm(const Row& r, Context& context) {
  // Frees the previous input before make loads this one. Doing it after make would pull the text
  // from under the new job.
  context.keepOnly(r.path);
  const std::unique_ptr<Job> job = context.make(r);
  if (!job) return {};
  // The result is dropped: this run grows the heap to the size the job needs, so the measured runs
  // find their memory already there.
  RunOnce(*job);
  std::vector<Run> runs;
  for (int i = 0; i < r.runs; ++i) runs.push_back(RunOnce(*job));
  return Summarise(runs);
}

// The child side of MeasureFresh: rebuilds the row from its arguments, runs the job once and
// prints one line of seconds, page faults and count.
int Once(int argc, char** argv) {
  if (argc < 9) return 2;
  // Runs and work are placeholders here, since the parent repeats the process and works out the
  // rates.
  Row r{argv[2], argv[3], argv[4], argv[5], static_cast<std::size_t>(std::strtoull(argv[6], nullptr, 10)),
        static_cast<std::size_t>(std::strtoull(argv[7], nullptr, 10)), 1, 0};
  Context context(argv[8]);
  const std::unique_ptr<Job> job = context.make(r);
  if (!job) return 1;
  const Run run = RunOnce(*job);
  std::printf("%.9f %ld %llu\n", run.seconds, run.faults, static_cast<unsigned long long>(run.count));
  return 0;
}

void ConfigureWarmHeap() {
  // Without mapped blocks, large buffers come from the ordinary heap; the next line stops free
  // from giving the heap's top back to the system. Together they keep freed pages in the process,
  // so later runs need not fault them in again.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

// Child processes inherit the environment, so the warm run selects the same sections as its
// parent.
std::string Only() {
  const char* only = std::getenv("ZR_BENCH_ONLY");
  return only ? only : "";
}

// Sets the allocator before the context or any job allocates its large blocks, then measures every
// row in this process. The rows must match the parent's, so both build them from the same inputs,
// options and section list.
int Warm(const std::string& inputs, const std::string& outFolder, const Options& o) {
  ConfigureWarmHeap();
  Context context(outFolder);
  std::string tsv;
  for (const Row& r : Rows(FindInputs(inputs, o.systemFiles), o, Only())) tsv += Line(r, MeasureWarm(r, context));
  std::filesystem::remove(outFolder + "/saved.xml");
  return WriteText(outFolder + "/warm.tsv", tsv) ? 0 : 1;
}

// Rendering: every table gives both heap states, and the figures of an
// earlier run beside them when there is one.
class Report {
 public:
  // Keeps references only, so the rows and all three pairs of results must outlive the report.
  Report(const std::vector<Row>& rows, const Results (&now)[2], const Results (&before)[2], const Results (&i686)[2])
      : rows_(rows), now_(now), before_(before), i686_(i686) {}
  // Count checks that failed; any makes the whole run exit with an error, though the tables are
  // still written.
  int failures = 0;
  std::ostringstream md, throughput, scaling;

  // Rate of a row in a heap state (work per second), 0 when refused/absent.
  static double rate(const Results& results, const Row& r) {
    // No result, a count of 0 and a zero median all give 0, so a refusal never looks like a fast
    // run.
    const auto it = results.find(r.key());
    if (it == results.end() || it->second.count == 0 || it->second.median <= 0) return 0;
    return r.work / it->second.median;
  }
  const Timing* timing(int state, const Row& r) const {
    const auto it = now_[state].find(r.key());
    return it == now_[state].end() ? nullptr : &it->second;
  }
  // One measured state is enough to open the extra columns; single figures that are absent show as
  // a dash.
  bool hasBefore() const { return !before_[0].empty() || !before_[1].empty(); }
  bool hasI686() const { return !i686_[0].empty() || !i686_[1].empty(); }

  // Checks every count in one pass per state and relies on the library's row coming before the
  // peers of its group. For build N = 1000, the library row sets the expectation to 1000 and each
  // peer must then report 1000.
  void checkCounts() {
    std::map<std::string, std::uint64_t> expected;  // section/name -> the library's count
    for (int s = 0; s < 2; ++s) {
      for (const Row& r : rows_) {
        const Timing* t = timing(s, r);
        if (t == nullptr) continue;
        const bool library = r.column.rfind("library", 0) == 0 || r.column.rfind("plain", 0) == 0;
        const bool system = r.path.rfind("/usr/share", 0) == 0;
        if (library && t->count == 0) {
          std::fprintf(stderr, "%s %s / %s / %s found nothing\n", kStates[s], r.section.c_str(), r.name.c_str(), r.column.c_str());
          ++failures;
        }
        if (r.section == "transcode") continue;
        // Loading a file must find as many elements as parsing the same input, so both share a
        // key. If only files are measured, nothing is recorded under it and the counts are not
        // compared.
        const std::string k = r.section == "file" ? "parse\t" + r.name : r.section + "\t" + r.name;
        if (r.column == "library index" || r.section == "build" || r.section == "save") {
          // For parsing, the library's index count is the reference; for building and saving it is
          // the requested number, so the library is checked against that as well.
          if (r.column == "library" || r.column == "library index") expected[k] = r.section == "parse" ? t->count : r.n;
        }
        const auto e = expected.find(k);
        // The synthetic inputs are well-formed: every parser that reads one
        // must agree (tinyxml2 and libxml2 refuse the 5,000 levels); a
        // strict parser may refuse a system file.
        const bool refusalAllowed = system || r.name == "nested-5000";
        // Only a count of 0 is excused as a refusal; a parser that accepts the input but finds
        // another number still fails.
        if (e != expected.end() && t->count != e->second && !(refusalAllowed && t->count == 0)) {
          std::fprintf(stderr, "%s %s / %s / %s: %llu elements, expected %llu\n", kStates[s], r.section.c_str(), r.name.c_str(),
                       r.column.c_str(), static_cast<unsigned long long>(t->count), static_cast<unsigned long long>(e->second));
          ++failures;
        }
      }
    }
  }

  // One long table per section: a line per subject and column, both heap
  // states with their page faults per run, then the earlier figures.
  void table(const std::string& section, const std::string& title, const std::string& subject, const std::string& unit,
             const std::function<std::string(const Row&, const Timing&)>& cell) {
    // A section that was left out of the run gets no heading and no empty table.
    bool any = false;
    for (const Row& r : rows_) any = any || r.section == section;
    if (!any) return;
    md << "## " << title << "\n\n| " << subject << " | who | " << unit << ", start | faults/run, start | " << unit
       << ", warm | faults/run, warm | elements |";
    // The optional columns are added with i686 first and the earlier run second; the separator
    // line and every row below must keep that order.
    if (hasI686()) md << " i686: " << unit << ", start | i686: " << unit << ", warm |";
    if (hasBefore()) md << " before: start | before: warm |";
    md << "\n|---|---|---:|---:|---:|---:|---:|";
    if (hasI686()) md << "---:|---:|";
    if (hasBefore()) md << "---:|---:|";
    md << "\n";
    for (const Row& r : rows_) {
      if (r.section != section) continue;
      md << "| " << r.name << " | " << r.column << " |";
      std::uint64_t count = 0;
      for (int s = 0; s < 2; ++s) {
        const Timing* t = timing(s, r);
        if (t == nullptr) {
          md << " — | — |";
          continue;
        }
        md << " " << (t->count == 0 ? std::string("refused") : cell(r, *t)) << " | " << t->faults << " |";
        // The larger count is shown, so a failure in one state does not hide the number found in
        // the other.
        count = std::max(count, t->count);
      }
      md << " " << count << " |";
      const auto other = [&](const Results& results) {
        const auto it = results.find(r.key());
        return it == results.end() ? std::string("—") : it->second.count == 0 ? std::string("refused") : cell(r, it->second);
      };
      if (hasI686()) md << " " << other(i686_[0]) << " | " << other(i686_[1]) << " |";
      if (hasBefore()) {
        for (int s = 0; s < 2; ++s) {
          const auto it = before_[s].find(r.key());
          md << " " << (it == before_[s].end() ? std::string("—") : it->second.count == 0 ? std::string("refused") : cell(r, it->second)) << " |";
        }
      }
      md << "\n";
    }
    md << "\n";
  }

  // Work is in MB, so 50 MB with a median of 0.025 s gives 2000.
  static std::string mbps(const Row& r, const Timing& t) {
    return Fixed(r.work / t.median, 0) + " ±" + Fixed(t.spread() * 100, 0) + "%";
  }
  // The inverse of a rate: a median of 0.005 s for 100000 elements gives 50.0 ns each. Work
  // includes the repeats, so small sizes compare directly with large ones.
  static std::string nsPerElement(const Row& r, const Timing& t) {
    return Fixed(t.median / r.work * 1e9, 1) + " ±" + Fixed(t.spread() * 100, 0) + "%";
  }
  static std::string gunits(const Row& r, const Timing& t) {
    return Fixed(r.work / t.median / 1e9, 2) + " ±" + Fixed(t.spread() * 100, 0) + "%";
  }

  void tables() {
    table("parse", "Parsing from memory (MB/s of the UTF-8 source, median ±spread)", "input", "MB/s", mbps);
    table("file", "Loading from a file (page cache; MB/s)", "input", "MB/s", mbps);
    table("build", "Building a document element by element (ns per element)", "N", "ns/element", nsPerElement);
    table("save", "Saving a built document as UTF-8 (ns per element)", "N", "ns/element", nsPerElement);
    table("transcode", "Transcoding as saving and reading run it (G source units/s)", "text", "G units/s", gunits);
  }

  // Plot data: MB/s per input and parser, and ns per element per N, in the
  // worse of the two heap states.
  void plots() {
    // Columns and inputs are kept in order of first appearance. The values below are written
    // without labels in row order, so each input must have the same parsers in the same order, as
    // Rows arranges.
    std::vector<std::string> columns, names;
    for (const Row& r : rows_) {
      if (r.section == "parse" && std::find(columns.begin(), columns.end(), r.column) == columns.end()) columns.push_back(r.column);
      if (r.section == "parse" && std::find(names.begin(), names.end(), r.name) == names.end()) names.push_back(r.name);
    }
    throughput << "input";
    for (const std::string& c : columns) throughput << " \"" << c << "\"";
    throughput << "\n";
    for (const std::string& n : names) {
      throughput << "\"" << n << "\"";
      for (const Row& r : rows_) {
        // The smaller rate is the worse state; if either state has no figure, the point becomes 0.
        if (r.section == "parse" && r.name == n) throughput << " " << Fixed(std::min(rate(now_[0], r), rate(now_[1], r)), 1);
      }
      throughput << "\n";
    }
    std::vector<std::string> builders, sizes;
    for (const Row& r : rows_) {
      if (r.section == "build" && std::find(builders.begin(), builders.end(), r.column) == builders.end()) builders.push_back(r.column);
      if (r.section == "build" && std::find(sizes.begin(), sizes.end(), r.name) == sizes.end()) sizes.push_back(r.name);
    }
    scaling << "N";
    for (const std::string& b : builders) scaling << " \"" << b << "\"";
    scaling << "\n";
    for (const std::string& n : sizes) {
      scaling << n;
      for (const Row& r : rows_) {
        if (r.section != "build" || r.name != n) continue;
        const double worst = std::min(rate(now_[0], r), rate(now_[1], r));
        // Turns elements per second back into time: 2e7 a second gives 50.00 ns. A 0 marks a size
        // without a figure and avoids dividing by zero.
        scaling << " " << (worst > 0 ? Fixed(1e9 / worst, 2) : std::string("0"));
      }
      scaling << "\n";
    }
  }

  // One goal with its ratio in each heap state. A ratio of 0 means nothing was measured, and where
  // names the subject behind the worst ratio.
  struct Target {
    std::string what;
    double ratio[2] = {0, 0};
    std::string where[2];
    bool atMost = false;  // the ratio must not exceed the bound
    double bound = 1;
  };

  // Every target in one heap state's results.
  std::vector<Target> targets(const Results (&results)[2]) const {
    // Every target is added whether or not it has figures, so the lists for different result sets
    // have the same order and targetTable can match them by position.
    std::vector<Target> out;
    // The fastest rate among the peers on one subject. Library columns are skipped, and who is
    // left alone when no peer has a figure.
    const auto best = [&](const Results& res, const std::string& section, const std::string& name, std::string* who) {
      double top = 0;
      for (const Row& r : rows_) {
        if (r.section != section || r.name != name || r.column.rfind("library", 0) == 0) continue;
        const double v = rate(res, r);
        if (v > top) {
          top = v;
          if (who) *who = r.column;
        }
      }
      return top;
    };
    const auto find = [&](const std::string& section, const std::string& name, const std::string& column) -> const Row* {
      for (const Row& r : rows_) {
        if (r.section == section && r.name == name && r.column == column) return &r;
      }
      return nullptr;
    };
    // Adds a target that must hold on every input, so the lowest ratio decides. With the library
    // at 3000 and the best peer at 1500 the ratio is 2.0; another input at 1.4 would replace it
    // and miss a bound of 1.5.
    const auto againstBest = [&](const std::string& what, const std::string& section, const std::string& column, double bound) {
      Target t;
      t.what = what;
      t.bound = bound;
      for (int s = 0; s < 2; ++s) {
        // A start value above any real ratio; if it is still there after the loop, nothing was
        // compared and the ratio becomes 0.
        double worst = 1e18;
        for (const Row& r : rows_) {
          if (r.section != section || r.column != column) continue;
          std::string who;
          const double top = best(results[s], section, r.name, &who);
          const double mine = rate(results[s], r);
          // An input that the library or every peer refused has no meaningful ratio and is passed
          // over.
          if (top <= 0 || mine <= 0) continue;
          if (mine / top < worst) {
            worst = mine / top;
            t.where[s] = r.name + " (" + who + ")";
          }
        }
        t.ratio[s] = worst < 1e18 ? worst : 0;
      }
      out.push_back(t);
    };
    againstBest("index ≥ 1.5 × the best peer, every input", "parse", "library index", 1.5);
    againstBest("decode + index from memory ≥ 1 × the best peer", "parse", "library load", 1);
    againstBest("`LoadTextFile` ≥ 1 × the best peer's file load", "file", "library LoadTextFile", 1);
    {
      Target t{"build ≤ 1 × pugixml ns per element, every N", {0, 0}, {}, true, 1};
      // The sizes come in ascending order, so the first and last rates belong to the smallest and
      // largest N. Rates are inverse to times: 2e7 a second at the smallest (50 ns) and 1.6e7 at
      // the largest (62.5 ns) give 1.25, over the bound of 1.2.
      Target lin{"build linear: ns per element at the largest N / the smallest ≤ 1.2", {0, 0}, {}, true, 1.2};
      for (int s = 0; s < 2; ++s) {
        double worst = 0, first = 0, last = 0;
        for (const Row& r : rows_) {
          if (r.section != "build" || r.column != "library") continue;
          const Row* pugi = find("build", r.name, "pugixml parse_minimal");
          const double mine = rate(results[s], r), theirs = pugi ? rate(results[s], *pugi) : 0;
          if (mine <= 0 || theirs <= 0) continue;
          // Both are rates, so theirs over mine is the library's time per element divided by
          // pugixml's. The largest value is the worst.
          if (theirs / mine > worst) {
            worst = theirs / mine;
            t.where[s] = "N = " + r.name;
          }
          if (first == 0) first = mine;
          last = mine;
        }
        t.ratio[s] = worst;
        lin.ratio[s] = last > 0 ? first / last : 0;
      }
      out.push_back(t);
      out.push_back(lin);
    }
    {
      Target t{"save ≥ 1 × pugixml", {0, 0}, {}, false, 1};
      for (int s = 0; s < 2; ++s) {
        for (const Row& r : rows_) {
          if (r.section != "save" || r.column != "library") continue;
          const Row* pugi = find("save", r.name, "pugixml parse_minimal");
          const double theirs = pugi ? rate(results[s], *pugi) : 0;
          t.ratio[s] = theirs > 0 ? rate(results[s], r) / theirs : 0;
        }
      }
      out.push_back(t);
    }
    for (const char* kind : {"ASCII-heavy", "CJK-heavy"}) {
      for (int d = 0; d < 2; ++d) {
        const double bound = std::string(kind) == "ASCII-heavy" ? 2 : 1;
        Target t{std::string(d == 0 ? "UTF-16 → UTF-8" : "UTF-8 → UTF-16") + " ≥ " + Fixed(bound, 0) + " × the plain loop, " + kind,
                 {0, 0}, {}, false, bound};
        // Direction 0 takes columns 0 and 1, direction 1 takes columns 2 and 3, the library first
        // in each pair.
        const Row* lib = find("transcode", kind, kTranscodeColumns[d * 2]);
        const Row* plain = find("transcode", kind, kTranscodeColumns[d * 2 + 1]);
        // When transcoding was not selected both rows are null; the loop is skipped and the ratios
        // stay 0.
        for (int s = 0; s < 2 && lib && plain; ++s) {
          const double p = rate(results[s], *plain);
          t.ratio[s] = p > 0 ? rate(results[s], *lib) / p : 0;
        }
        out.push_back(t);
      }
    }
    return out;
  }

  // The parsing targets input by input: the library's rate over the best
  // peer's on the same input, in both heap states.
  void perInput() {
    std::vector<std::string> names;
    for (const Row& r : rows_) {
      if ((r.section == "parse" || r.section == "file") && std::find(names.begin(), names.end(), r.name) == names.end()) names.push_back(r.name);
    }
    if (names.empty()) return;
    const auto ratio = [&](int s, const std::string& section, const std::string& name, const std::string& column) {
      double top = 0, mine = 0;
      for (const Row& r : rows_) {
        if (r.section != section || r.name != name) continue;
        const double v = rate(now_[s], r);
        // Other library columns on the same input are neither the measured one nor a peer, so they
        // do not affect the ratio. A refused input has rate 0 and cannot become the best.
        if (r.column == column) mine = v;
        else if (r.column.rfind("library", 0) != 0) top = std::max(top, v);
      }
      return top > 0 && mine > 0 ? Fixed(mine / top, 2) : std::string("—");
    };
    md << "## The library against the best peer, input by input\n\n"
          "The library's rate over the fastest peer's on the same input (the peer that refuses an input does not count).\n\n"
          "| input | index, start | index, warm | decode + index, start | decode + index, warm | `LoadTextFile`, start | "
          "`LoadTextFile`, warm |\n|---|---:|---:|---:|---:|---:|---:|\n";
    for (const std::string& n : names) {
      md << "| " << n << " | " << ratio(0, "parse", n, "library index") << " | " << ratio(1, "parse", n, "library index") << " | "
         << ratio(0, "parse", n, "library load") << " | " << ratio(1, "parse", n, "library load") << " | "
         << ratio(0, "file", n, "library LoadTextFile") << " | " << ratio(1, "file", n, "library LoadTextFile") << " |\n";
    }
    md << "\n";
  }

  void targetTable(double memoryPerElement, double i686MemoryPerElement) {
    const std::vector<Target> now = targets(now_);
    const std::vector<Target> before = hasBefore() ? targets(before_) : std::vector<Target>{};
    const std::vector<Target> i686 = hasI686() ? targets(i686_) : std::vector<Target>{};
    md << "## Against the targets\n\nEach ratio in both heap states; the target holds on the worse of the two.";
    if (hasBefore()) md << " *Before* is the earlier run given to this one (the same harness).";
    if (hasI686()) md << " *i686* is the benchmark's 32-bit build, the shape the DLL ships in, in the same run.";
    md << "\n\n| target | start | warm | worse (state, where) | reached |";
    if (hasBefore()) md << " before: start | before: warm | before: worse (state) |";
    if (hasI686()) md << " i686: worse (state, where) | i686: reached |";
    md << "\n|---|---:|---:|---|---|";
    if (hasBefore()) md << "---:|---:|---|";
    if (hasI686()) md << "---|---|";
    md << "\n";
    for (std::size_t i = 0; i < now.size(); ++i) {
      const Target& t = now[i];
      // Both ratios at 0 mean that the target's section was not run, so the line is left out
      // instead of being shown as missed.
      if (t.ratio[0] == 0 && t.ratio[1] == 0) continue;
      // Picks the state that is further from the goal: the larger ratio for an upper bound, the
      // smaller for a lower one. Equal ratios pick start.
      const auto worseOf = [](const Target& x) {
        return x.atMost ? (x.ratio[0] >= x.ratio[1] ? 0 : 1) : (x.ratio[0] <= x.ratio[1] ? 0 : 1);
      };
      const int w = worseOf(t);
      // The comparison uses the full value, not the printed one: 0.996 against a bound of 1 prints
      // as 1.00 and still reads as not reached.
      const bool reached = t.atMost ? t.ratio[w] <= t.bound : t.ratio[w] >= t.bound;
      md << "| " << t.what << " | " << Fixed(t.ratio[0], 2) << " | " << Fixed(t.ratio[1], 2) << " | " << Fixed(t.ratio[w], 2) << " ("
         << kStates[w] << (t.where[w].empty() ? "" : ", " + t.where[w]) << ") | " << (reached ? "yes" : "**no**") << " |";
      if (hasBefore()) {
        if (i < before.size() && (before[i].ratio[0] != 0 || before[i].ratio[1] != 0)) {
          const int bw = worseOf(before[i]);
          md << " " << Fixed(before[i].ratio[0], 2) << " | " << Fixed(before[i].ratio[1], 2) << " | " << Fixed(before[i].ratio[bw], 2)
             << " (" << kStates[bw] << ") |";
        } else {
          md << " — | — | not measured |";
        }
      }
      if (hasI686()) {
        if (i < i686.size() && (i686[i].ratio[0] != 0 || i686[i].ratio[1] != 0)) {
          const Target& x = i686[i];
          const int xw = worseOf(x);
          const bool ok = x.atMost ? x.ratio[xw] <= x.bound : x.ratio[xw] >= x.bound;
          md << " " << Fixed(x.ratio[xw], 2) << " (" << kStates[xw] << (x.where[xw].empty() ? "" : ", " + x.where[xw]) << ") | "
             << (ok ? "yes" : "**no**") << " |";
        } else {
          md << " — | — |";
        }
      }
      md << "\n";
    }
    // Memory is measured once, not per heap state, so this line is written by hand outside the
    // list of targets. A figure of 0 means it was not measured.
    if (memoryPerElement > 0) {
      md << "| index ≤ 40 bytes per element at 10⁵ elements and more | " << Fixed(memoryPerElement, 1) << " | (same) | "
         << Fixed(memoryPerElement, 1) << " | " << (memoryPerElement <= 40 ? "yes" : "**no**") << " |";
      if (hasBefore()) md << " — | — | not kept |";
      if (hasI686()) {
        md << " " << (i686MemoryPerElement > 0 ? Fixed(i686MemoryPerElement, 1) : std::string("—")) << " | "
           << (i686MemoryPerElement <= 0 ? "—" : i686MemoryPerElement <= 40 ? "yes" : "**no**") << " |";
      }
      md << "\n";
    }
    md << "\n";
  }

 private:
  const std::vector<Row>& rows_;
  const Results (&now_)[2];
  const Results (&before_)[2];
  const Results (&i686_)[2];
};

// How each parser is called: the timed step only; setup (the mutable copy
// of the input, an empty document, the document a save writes) and finish
// (counting the elements, the document's teardown) are off the clock.
void Calls(std::ostringstream& md) {
  md << "## How each parser is called\n\n"
        "Only the call below is timed. Setup (copying the input into a mutable buffer, creating the empty document or "
        "parser, building the document a save writes) and finish (counting the elements, tearing the document down) are "
        "outside the timed region for every parser alike.\n\n"
        "- **library index**: `XmlDoc::AssignText(std::move(text))` of the input already in UTF-16, copied in setup into "
        "the document's string type (the library's in-place form); **library load**: `LoadUtf8Text(bytes, size, doc)`, "
        "the UTF-8 decoded and classified in one pass, then indexed from those masks; files: `LoadTextFile(name, doc)`; build: `InsertElement(name, value, 0)` with both as "
        "strings inside `EnterElement`/`LeaveElement` (the audit writer's pattern, CR LF between elements); save: "
        "`SaveTextFile(name, doc.text, &result, &flags)`; transcoding: the library's `Transcoder` and the plain loop "
        "each convert into the caller's buffer, sized for the worst case and touched in setup (UTF-16 → UTF-8 is the "
        "conversion `SaveTextFile` runs: one pass into a buffer of 3 bytes a unit). The plain loop is the fastest plain "
        "scalar loop (bench/PlainTranscode.h): no intrinsics, no call per unit, built -O2 like the rest.\n";
  // The texts come from the peer table without a closing stop, which is added here.
  for (const Peer& p : Peers()) md << "- **" << p.name << "**: " << p.how << ".\n";
  md << "\n";
}

// Heap bytes a parse leaves held (the allocator's count), per element, in
// this process (the allocator's defaults): one line per document size, the
// elements found, then the figure of each column ("—" where a parser
// refused). Written to OUT/memory.tsv, from which a render reads it again.
using MemoryLine = std::vector<std::string>;

std::vector<MemoryLine> MeasureMemory(const Options& o) {
  // Takes the heap reading after setup, so buffers made there are not counted, and again before
  // finish, which frees the document. The difference is what the timed step left allocated.
  const auto held = [](Job& job, std::uint64_t& n) {
    job.setup();
    const std::size_t before = HeapInUse();
    job.timed();
    const std::size_t after = HeapInUse();
    n = job.finish();
    return after - before;
  };
  std::vector<MemoryLine> lines;
  for (const std::size_t elements : o.memoryElements) {
    const std::string doc = AuditDocument(elements * 47);
    const std::u16string text = Utf16Of(doc);
    std::uint64_t n = 0;
    const std::size_t index = held(*LibraryIndex(text), n);
    // With no elements found there is nothing to divide by, so this size gets no line.
    if (n == 0) continue;
    // The figures are per element actually found, not per element asked for. An index of 3,200,000
    // bytes over 100,000 elements gives 32.0; a text of 4,700,000 units adds 9,400,000 bytes, so
    // the next figure is 126.0.
    MemoryLine line{std::to_string(n), Fixed(static_cast<double>(index) / static_cast<double>(n), 1),
                    Fixed((static_cast<double>(index) + static_cast<double>(text.size()) * 2.0) / static_cast<double>(n), 1)};
    for (const Peer& p : Peers()) {
      std::uint64_t found = 0;
      const std::size_t bytes = held(*p.parse(doc), found);
      // A dash stands for a parser that refused the document, so the columns stay aligned with the
      // order of the peer table.
      line.push_back(bytes && found ? Fixed(static_cast<double>(bytes) / static_cast<double>(found), 1) : std::string("—"));
    }
    lines.push_back(line);
  }
  return lines;
}

std::string MemoryTsv(const std::vector<MemoryLine>& lines) {
  std::string tsv;
  for (const MemoryLine& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) tsv += (i ? "\t" : "") + line[i];
    tsv += "\n";
  }
  return tsv;
}

// The fields have no names and are matched to the peer table by position, so a changed table no
// longer fits files written before. A missing file gives no lines.
std::vector<MemoryLine> ReadMemory(const std::string& file) {
  std::vector<MemoryLine> lines;
  std::ifstream in(file);
  for (std::string text; std::getline(in, text);) {
    MemoryLine line;
    std::stringstream fields(text);
    for (std::string field; std::getline(fields, field, '\t');) line.push_back(field);
    // The count and the library's two figures must be present, because Memory reads the second
    // field of every line.
    if (line.size() >= 3) lines.push_back(line);
  }
  return lines;
}

// The table, the 32-bit build's lines beside when given; the largest index
// figure of each build (0 when none).
void Memory(std::ostringstream& md, const std::vector<MemoryLine>& lines, const std::vector<MemoryLine>& i686,
            double& worst, double& i686Worst) {
  worst = i686Worst = 0;
  if (lines.empty() && i686.empty()) return;
  md << "## Memory per element (heap bytes the parsed document holds, from the allocator's count)\n\n"
        "What the timed step left allocated, per element found. For the library: the index alone (the text was "
        "allocated in setup and handed over), then with the text's bytes. The in-place peers (pugixml, RapidXML) also keep "
        "the caller's buffer (the size of the UTF-8 input, not counted here); tinyxml2 and libxml2 keep their own copies "
        "(counted).";
  if (!i686.empty()) md << " The i686 lines are the benchmark's 32-bit build (4-byte pointers in the peers' nodes).";
  md << "\n\n| elements | build | library index | library with text |";
  for (const Peer& p : Peers()) md << " " << p.name << " |";
  md << "\n|---|---|---|---|";
  for (std::size_t i = 0; i < Peers().size(); ++i) md << "---|";
  md << "\n";
  // Writes one build's lines and keeps the largest index figure, which targetTable then holds
  // against its bound.
  const auto put = [&](const std::vector<MemoryLine>& from, const char* build, double& largest) {
    for (const MemoryLine& line : from) {
      md << "| " << line[0] << " | " << build << " |";
      for (std::size_t i = 1; i < line.size(); ++i) md << " " << line[i] << " |";
      md << "\n";
      largest = std::max(largest, std::atof(line[1].c_str()));
    }
  };
  put(lines, "x86-64", worst);
  put(i686, "i686", i686Worst);
  md << "\n";
}

// With `measure` false the tables are written again from OUT's .tsv files.
int RunAll(const std::string& inputs, const std::string& outFolder, const Options& o, const std::string& beforeFolder,
           const std::string& i686Folder, bool measure = true) {
  std::filesystem::create_directories(outFolder);
  const std::vector<Input> all = FindInputs(inputs, o.systemFiles);
  if (all.empty()) {
    std::fprintf(stderr, "no inputs in %s\n", inputs.c_str());
    return 1;
  }
  const std::vector<Row> rows = Rows(all, o, Only());
  const std::string only = Only();
  // Memory has no rows of its own, so its word in the section list is looked up here, with the
  // same comma matching as in Rows.
  const bool memory = only.empty() || ("," + only + ",").find(",memory,") != std::string::npos;
  Results now[2], before[2], i686[2];
  std::vector<MemoryLine> memoryLines;
  bool written = true;
  if (measure) {
    std::string tsv;
    for (const Row& r : rows) {
      // Fresh runs are started one after another from this process, before the warm run, so no two
      // measurements compete.
      now[0][r.key()] = MeasureFresh(r, outFolder);
      tsv += Line(r, now[0][r.key()]);
    }
    std::filesystem::remove(outFolder + "/saved.xml");
    written = WriteText(outFolder + "/start.tsv", tsv);
    std::string ignored;
    // The warm child builds its own rows, so it is told the number of runs and whether to use the
    // small sizes; otherwise its keys would not match these rows.
    std::vector<std::string> warm{Self(), "warm", inputs, outFolder, std::to_string(o.runs)};
    if (o.smoke) warm.push_back("smoke");
    // Running this in a child keeps its allocator settings out of this process, where memory is
    // measured next with the defaults.
    if (!Spawn(warm, ignored)) {
      std::fprintf(stderr, "the warm run failed\n");
      return 1;
    }
    if (memory) memoryLines = MeasureMemory(o);
    // The file is written even when memory was not selected, and is then empty, so no figures from
    // an earlier run remain in the folder.
    written = written && WriteText(outFolder + "/memory.tsv", MemoryTsv(memoryLines));
  } else {
    now[0] = ReadResults(outFolder + "/start.tsv");
    memoryLines = ReadMemory(outFolder + "/memory.tsv");
  }
  // After measuring, this file has just been written by the child; when rendering, it is left from
  // the earlier run. Both ways lead through the same reader.
  now[1] = ReadResults(outFolder + "/warm.tsv");
  if (!beforeFolder.empty()) {
    before[0] = ReadResults(beforeFolder + "/start.tsv");
    before[1] = ReadResults(beforeFolder + "/warm.tsv");
  }
  std::vector<MemoryLine> i686Memory;
  if (!i686Folder.empty()) {
    i686[0] = ReadResults(i686Folder + "/start.tsv");
    i686[1] = ReadResults(i686Folder + "/warm.tsv");
    i686Memory = ReadMemory(i686Folder + "/memory.tsv");
  }
  Report report(rows, now, before, i686);
  report.checkCounts();
  Calls(report.md);
  report.tables();
  double worstMemory = 0, i686WorstMemory = 0;
  // Must come before targetTable, which needs the two worst figures set here.
  Memory(report.md, memoryLines, i686Memory, worstMemory, i686WorstMemory);
  report.perInput();
  report.targetTable(worstMemory, i686WorstMemory);
  report.plots();
  // The writes are chained, so after a first failure the remaining files are not attempted and the
  // exit status reports it.
  written = written && WriteText(outFolder + "/tables.md", report.md.str()) &&
            WriteText(outFolder + "/throughput.dat", report.throughput.str()) &&
            WriteText(outFolder + "/scaling.dat", report.scaling.str());
  std::fputs(report.md.str().c_str(), stdout);
  return report.failures == 0 && written ? 0 : 1;
}

// One library operation over and over, for perf to sample (warm state).
int Profile(const std::string& inputs, const std::string& what, double seconds, const std::string& input) {
  ConfigureWarmHeap();
  const std::string path = input.empty() ? inputs + "/audit-50MB.xml" : input;
  std::string bytes;
  if (!ReadFile(path, bytes)) return 1;
  // The jobs may refer to these strings, so they are declared here and last until the loop is
  // over.
  const std::u16string text = Utf16Of(bytes);
  const std::u16string value = Utf16Of(kValue);
  const std::string saved = inputs + "/profile-saved.xml";
  std::unique_ptr<Job> job;
  if (what == "index") job = LibraryIndex(text);
  else if (what == "load") job = LibraryLoadFile(path);
  else if (what == "load-memory") job = LibraryLoadMemory(bytes);
  else if (what == "build") job = LibraryBuild(1000000, 1, value);
  else if (what == "build-mid") job = LibraryBuild(100000, 1, value);
  else if (what == "build-small") job = LibraryBuild(1000, 1, value);
  else if (what == "save") job = LibrarySave(1000000, value, saved);
  else if (what == "encode" || what == "encode-cjk") job = LibraryEncode(what == "encode");
  else return 2;
  const auto begin = std::chrono::steady_clock::now();
  const auto until = begin + std::chrono::duration<double>(seconds);
  long operations = 0, faults = 0;
  double timed = 0;
  // The time is checked between operations only, so the last one may run past the limit. Setup and
  // finish use up the given seconds but are not part of the reported time.
  for (; std::chrono::steady_clock::now() < until; ++operations) {
    const Run run = RunOnce(*job);
    timed += run.seconds;
    faults += run.faults;
  }
  std::filesystem::remove(saved);
  // The rate of the timed step, for comparing two builds of the library
  // without a profiler.
  std::fprintf(stderr, "%s: %ld operations, %.3f ms each (timed step), %ld page faults each\n", what.c_str(), operations,
               timed / operations * 1e3, faults / operations);
  return 0;
}

// Shrinks every size so that all sections and both heap states run quickly. The parent and its
// warm child both call this, which keeps their row names the same.
Options SmokeOptions() {
  Options options;
  options.runs = 1;
  options.buildSizes = {100, 1000};
  options.saveElements = 1000;
  options.transcodeBytes = 64 << 10;
  options.memoryElements = {1000};
  options.systemFiles = 1;
  options.smoke = true;
  return options;
}

}  // namespace
}  // namespace zr::bench

int main(int argc, char** argv) {
  using namespace zr::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  // Each mode tests its argument count before touching the arguments; a call with too few falls
  // through to the usage text and exit status 2.
  if (mode == "generate" && argc > 2) return GenerateInputs(argv[2], argc > 3 ? std::atof(argv[3]) : 1.0) ? 0 : 1;
  if (mode == "run" && argc > 3) {
    Options options;
    if (argc > 4) options.runs = std::max(1, std::atoi(argv[4]));
    return RunAll(argv[2], argv[3], options, argc > 5 ? argv[5] : "", argc > 6 ? argv[6] : "");
  }
  if (mode == "render" && argc > 3) {
    // Rendering uses the default sizes to rebuild the row keys, so it finds the results of a
    // normal run. The section list from the environment applies here too and limits what is shown.
    return RunAll(argv[2], argv[3], Options{}, argc > 4 ? argv[4] : "", argc > 5 ? argv[5] : "", /*measure=*/false);
  }
  if (mode == "once") return Once(argc, argv);
  if (mode == "warm" && argc > 4) {
    // The sizes are chosen first and the number of runs is then replaced by the parent's, so both
    // processes agree on each.
    Options options = argc > 5 && std::string(argv[5]) == "smoke" ? SmokeOptions() : Options{};
    options.runs = std::max(1, std::atoi(argv[4]));
    return Warm(argv[2], argv[3], options);
  }
  if (mode == "profile" && argc > 4) return Profile(argv[2], argv[3], std::atof(argv[4]), argc > 5 ? argv[5] : "");
  if (mode == "smoke") {
    // Small inputs and one run: the benchmark still builds, runs both heap
    // states and finds every element; its figures mean nothing.
    const std::string folder = (std::filesystem::temp_directory_path() / ("zr-bench-smoke-" + std::to_string(::getpid()))).string();
    const Options options = SmokeOptions();
    // If the inputs cannot be generated, the status is 1 without a run. It is kept in a variable
    // because the folder, named after the process so that parallel runs do not collide, is removed
    // before returning.
    const int status = GenerateInputs(folder, 0.002) ? RunAll(folder, folder + "/out", options, "", "") : 1;
    std::error_code ignored;
    // The error code form does not throw, so a failed clean-up leaves the status of the check
    // unchanged.
    std::filesystem::remove_all(folder, ignored);
    return status;
  }
  std::fprintf(stderr, "usage: xml_bench generate DIR [scale] | run DIR OUT [runs] [BEFORE] [I686] | render DIR OUT [BEFORE] [I686] | "
                       "smoke | profile DIR WHAT SECONDS [FILE]\n");
  return 2;
}
