#include "StandardOutputCapture.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "AgentTree.h"

namespace zr::test {

StandardOutputCapture::StandardOutputCapture() {
  wchar_t folder[MAX_PATH] = {};
  wchar_t name[MAX_PATH] = {};
  if (::GetTempPathW(MAX_PATH, folder) == 0 || ::GetTempFileNameW(folder, L"out", 0, name) == 0) {
    throw std::runtime_error("no file for standard output");
  }
  path_ = name;
  // Text mode, as a process's standard output is: the runtime then converts
  // wide output to the locale's code page. Binary mode would make
  // descriptor 1 take raw UTF-16 units instead.
  const int file = _wopen(name, _O_WRONLY | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
  if (file < 0) throw std::runtime_error("cannot open the standard output file");
  std::fflush(stdout);
  saved_ = _dup(1);
  const bool moved = saved_ >= 0 && _dup2(file, 1) == 0;
  _close(file);
  if (!moved) throw std::runtime_error("cannot redirect standard output");
}

StandardOutputCapture::~StandardOutputCapture() {
  std::fflush(stdout);
  _dup2(saved_, 1);
  _close(saved_);
  ::DeleteFileW(path_.c_str());
}

std::string StandardOutputCapture::bytes() const {
  std::fflush(stdout);
  return ReadFileBytes(path_);
}

}  // namespace zr::test
