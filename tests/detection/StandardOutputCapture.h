// Captures what this process writes to its real standard output (descriptor
// 1, where the C runtime's stdout goes) while the capture lives, by pointing
// the descriptor at a file of its own and back again afterwards.
#pragma once

#include <string>

namespace zr::test {

class StandardOutputCapture {
 public:
  StandardOutputCapture();
  ~StandardOutputCapture();
  StandardOutputCapture(const StandardOutputCapture&) = delete;
  StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

  // The bytes written so far (stdout is flushed first).
  std::string bytes() const;

 private:
  std::wstring path_;
  int saved_ = -1;
};

}  // namespace zr::test
