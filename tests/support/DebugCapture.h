// Captures this process's real OutputDebugStringW lines while it lives.
// Wine raises only the ANSI debug-print exception, so the text arrives in the
// ANSI code page (936 in the test prefix) and is decoded back to wide text.
#pragma once

#include <string>
#include <vector>

namespace zr::test {

class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  // Every line seen so far, in order, exactly as passed (CR LF included).
  std::vector<std::wstring> lines() const;
  // The id of the thread that wrote each of lines(), in the same order.
  std::vector<unsigned long> threads() const;
  // Lines that contain `part`.
  std::vector<std::wstring> matching(const std::wstring& part) const;
  void clear();
};

}  // namespace zr::test
