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
  // Waits until `count` lines contain `part` (lines of other threads, such
  // as the drive watcher's, come at their own time): the tick count then,
  // or 0 after `timeoutMs`.
  unsigned long long waitFor(const std::wstring& part, std::size_t count, unsigned long timeoutMs) const;
  void clear();
};

}  // namespace zr::test
