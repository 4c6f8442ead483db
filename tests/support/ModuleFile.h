// The shipped DLL as the tests find it: beside the test executable, as the
// build puts every program and the DLL in one folder.
#pragma once

#include <string>
#include <vector>

namespace zr::test {

std::wstring ModulePath();

// What a PE32 image's headers declare, read from the file's bytes.
struct PeImage {
  unsigned machine = 0;
  bool isDll = false;
  std::vector<std::string> exportNames;
  std::vector<std::string> importedDlls;
  std::vector<std::string> delayImportedDlls;
};

// Throws std::runtime_error when the bytes are not a PE32 image.
PeImage ReadPeImage(const std::string& bytes);

}  // namespace zr::test
