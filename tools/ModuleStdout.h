// The module's standard output: the drive scan writes "removable media" and
// "cdrom" there. The C runtime's standard output of this process, which the
// module's code shares, is turned into a pipe that a thread reads, so those
// words appear as lines of their own, when they are written, instead of
// mixed into the simulator's lines or held in a buffer until the process ends.
#pragma once

#include <string>

#include "ConsoleOutput.h"
#include "environment/UniqueResource.h"

namespace zr::tools {

class ModuleStdout {
 public:
  explicit ModuleStdout(Console& console) : console_(console) {}
  ModuleStdout(const ModuleStdout&) = delete;
  ModuleStdout& operator=(const ModuleStdout&) = delete;

  // Call after the console has taken the real standard output handle.
  bool Start();
  void ReaderLoop();

 private:
  Console& console_;
  UniqueHandle readEnd_;
  UniqueHandle reader_;
};

}  // namespace zr::tools
