// The simulator's one output: every line carries the time since the start and
// the role that speaks (host, policy component, enforcing components,
// collector, the module's debug channel), coloured on a terminal that shows
// colour and plain everywhere else. Lines from several threads never mix.
#pragma once

#include <windows.h>

#include <string>

#include "environment/UniqueResource.h"

namespace zr::tools {

enum class Role { kHost, kPolicy, kEnforcer, kCollector, kDebug, kStdout, kWarning, kSummary };

enum class ColourChoice { kAuto, kAlways, kNever };

class Console {
 public:
  // Writes to `out` (the process's standard output when null); `capture`
  // instead keeps every line in memory, for tests.
  Console(HANDLE out, ColourChoice colour, bool capture = false);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // One line, or several: continuation lines are indented under the first.
  void Say(Role role, const std::wstring& text);
  // A line with a label of its own in the role column (a debug category).
  void SayTagged(Role role, const std::wstring& tag, const std::wstring& text);
  // The text as it stands, without time or role (usage, error messages).
  void Plain(const std::wstring& text);

  bool colour() const { return colour_; }
  int warnings() const { return warnings_; }
  std::wstring captured() const;
  double seconds() const;

 private:
  void Write(const std::wstring& text);
  std::wstring Stamp() const;

  HANDLE out_;
  UniqueHandle owned_;
  bool console_ = false;
  bool colour_ = false;
  bool capture_ = false;
  volatile LONG warnings_ = 0;
  std::wstring captured_;
  ULONGLONG start_;
  mutable CRITICAL_SECTION lock_;
};

}  // namespace zr::tools
