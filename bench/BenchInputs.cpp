// Generating and reading the benchmark's inputs.
#include "BenchInputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zr::bench {

namespace {

// Record picks from these lists with i % 7 and i % 4, so a change in either length has to be made
// there too. As 7 and 4 share no factor, all 28 pairs turn up before one repeats.
const char* const kUsers[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "administrator", "SYSTEM"};
const char* const kActions[] = {"拔出", "插入", "拒绝访问", "只读挂载"};

// The text depends on i alone, so every generation gives identical records. The multiplier
// scatters the serials: i = 1 gives 00009E3779B1. Minutes run from 10 to 59 and seconds from 10 to
// 58, so neither needs zero padding. Nothing is escaped here, which is why the user text already
// carries its ampersand as an entity.
std::string Record(std::size_t i) {
  char serial[32];
  std::snprintf(serial, sizeof serial, "%012zX", i * 2654435761u);
  std::string r = "<UDiskOperationAlertRecord>\r\n";
  r += "<Actions>" + std::string(kActions[i % 4]) + "</Actions>\r\n";
  r += "<PID>" + std::to_string(1000 + i % 9000) + "</PID>\r\n";
  r += "<SerialNumber>" + std::string(serial) + "</SerialNumber>\r\n";
  r += "<Time>2026-12-23 06:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 49) + "</Time>\r\n";
  r += "<User>DESKTOP-" + std::to_string(i % 97) + "\\" + kUsers[i % 7] + " (部门：信息安全部 &amp; 审计)</User>\r\n";
  r += "<VID>" + std::to_string(0x0781 + i % 16) + "</VID>\r\n";
  r += "</UDiskOperationAlertRecord>\r\n";
  return r;
}

// Deep, but within tinyxml2's limit of 100 levels, so every peer reads it;
// and far deeper (tinyxml2 and libxml2 refuse that one).
constexpr std::size_t kNestingDepth = 90;
constexpr std::size_t kDeepNestingDepth = 5000;

// Each repeat is one chain of elements under the root, so the tree is depth + 1 levels deep: 91
// for a depth of 90. The closing loop runs from depth - 1 down to 0 to pair the names: with depth
// 12 the last two opened are n0 and n1, and n1 is closed first.
std::string Nested(std::size_t depth, std::size_t repeats) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>";
  for (std::size_t r = 0; r < repeats; ++r) {
    for (std::size_t d = 0; d < depth; ++d) s += "<n" + std::to_string(d % 10) + " d=\"" + std::to_string(d) + "\">";
    s += "深";
    for (std::size_t d = depth; d-- > 0;) s += "</n" + std::to_string(d % 10) + ">";
    s += "\r\n";
  }
  return s + "</root>\r\n";
}

std::string AttributeHeavy(std::size_t elements) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<rows>\r\n";
  for (std::size_t i = 0; i < elements; ++i) {
    s += "<row id=\"" + std::to_string(i) + "\" vid=\"0781\" pid=\"5567\" user='王芳' action=\"拔出\" time=\"2026-12-23T06:00:00\" "
         "host=\"DESKTOP-" + std::to_string(i % 97) + "\" drive=\"E:\" serial=\"4C530001230412116042\" flag=\"1\"/>\r\n";
  }
  return s + "</rows>\r\n";
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

// `bytes` is a floor, not an exact size: whole records are added until the text reaches it, and
// the closing tag follows. With 0 the root stays empty.
std::string AuditDocument(std::size_t bytes) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Records>\r\n";
  for (std::size_t i = 0; s.size() < bytes; ++i) s += Record(i);
  return s + "</Records>\r\n";
}

std::string AsciiHeavyText(std::size_t bytes) {
  std::string s;
  for (std::size_t i = 0; s.size() < bytes; ++i) {
    s += (i % 16 == 15) ? "<User>张伟</User>\r\n" : "<SerialNumber>4C530001230412116042</SerialNumber>\r\n";
  }
  return s;
}

// Seven pieces of 13 three-byte characters (39 bytes) go to each three-byte tag. Whole pieces are
// appended, so no character is cut at the end. The tags are never closed: this is text to
// transcode, not to parse.
std::string CjkHeavyText(std::size_t bytes) {
  std::string s;
  for (std::size_t i = 0; s.size() < bytes; ++i) s += (i % 8 == 7) ? "<a>" : "审计日志文件信息安全部拔出";
  return s;
}

// An empty file succeeds with empty `bytes`; a file that cannot be opened leaves `bytes` as it
// was.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

bool GenerateInputs(const std::string& folder, double scale) {
  std::filesystem::create_directories(folder);
  // The added 1 keeps every count above zero at small scales: at 0.001 the 150 deep chains become
  // 0 + 1 = 1.
  const auto size = [&](double bytes) { return static_cast<std::size_t>(bytes * scale) + 1; };
  return WriteFile(folder + "/audit-1MB.xml", AuditDocument(size(1e6))) &&
         WriteFile(folder + "/audit-50MB.xml", AuditDocument(size(50e6))) &&
         WriteFile(folder + "/nested-90.xml", Nested(kNestingDepth, size(10700))) &&
         WriteFile(folder + "/nested-5000.xml", Nested(kDeepNestingDepth, size(150))) &&
         WriteFile(folder + "/attributes.xml", AttributeHeavy(size(50000)));
}

std::vector<Input> FindInputs(const std::string& folder, int systemFiles) {
  std::vector<Input> inputs;
  std::error_code ec;
  for (const char* name : {"audit-1MB", "audit-50MB", "nested-90", "nested-5000", "attributes"}) {
    Input in{name, folder + "/" + name + ".xml", {}};
    if (std::filesystem::is_regular_file(in.path, ec)) inputs.push_back(std::move(in));
  }
  std::vector<std::pair<std::uintmax_t, std::string>> found;
  // Stepped by hand because increment(ec) reports an error through ec, where the ++ of a range
  // loop would throw.
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share", std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ".xml") found.emplace_back(it->file_size(ec), it->path().string());
  }
  // Sorting through reverse iterators puts the largest first and files of equal size side by side,
  // which the duplicate test below relies on.
  std::sort(found.rbegin(), found.rend());
  // Links and copies of one file count once.
  int taken = 0;
  for (std::size_t i = 0; i < found.size() && taken < systemFiles; ++i) {
    Input in{std::filesystem::path(found[i].second).filename().string(), found[i].second, {}};
    // Size alone decides: of a run of equal sizes only the first can be taken, and a skipped entry
    // does not use up the quota.
    if (i > 0 && found[i - 1].first == found[i].first) continue;
    if (!std::ifstream(in.path, std::ios::binary)) continue;
    inputs.push_back(std::move(in));
    ++taken;
  }
  return inputs;
}

}  // namespace zr::bench
