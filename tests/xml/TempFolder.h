// A folder of its own for each test that writes files, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "XmlTypes.h"

namespace zr::xml::test {

class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    // Two random numbers in the name keep tests that run at the same time out of each other's
    // folders.
    path_ = std::filesystem::temp_directory_path() / ("zr-xml-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code form reports failure without throwing; a filesystem exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::filesystem::path path(const std::string& name) const { return path_ / name; }
  XmlString name(const std::string& file) const {
    const std::u16string u = path(file).u16string();
    return XmlString(u.begin(), u.end());
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content. Binary mode keeps line ends as given, and the stream closes on
// return, so a test can load the file at once.
inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zr::xml::test
