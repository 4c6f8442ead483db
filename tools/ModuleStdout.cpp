// The module's standard output (see ModuleStdout.h).
#include "ModuleStdout.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <cstdio>

#include "ToolText.h"

namespace zr::tools {

namespace {

unsigned __stdcall ReaderThread(void* self) {
  static_cast<ModuleStdout*>(self)->ReaderLoop();
  return 0;
}

}  // namespace

bool ModuleStdout::Start() {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return false;
  readEnd_.reset(readEnd);
  // From here the C runtime owns the write end: descriptor 1 refers to it.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    ::CloseHandle(writeEnd);
    return false;
  }
  if (_dup2(fd, 1) != 0) {
    _close(fd);
    return false;
  }
  _close(fd);
  // Unbuffered, so that each word reaches the pipe when it is written.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  reader_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ReaderThread, this, 0, nullptr)));
  return reader_.valid();
}

// The runtime writes an unbuffered stream a character at a time: what comes
// in one burst is shown as one line.
void ModuleStdout::ReaderLoop() {
  char block[512];
  DWORD got = 0;
  while (::ReadFile(readEnd_.get(), block, sizeof block, &got, nullptr) && got > 0) {
    std::string burst(block, got);
    for (int quiet = 0; quiet < 3;) {
      DWORD waiting = 0;
      if (!::PeekNamedPipe(readEnd_.get(), nullptr, 0, nullptr, &waiting, nullptr)) break;
      if (waiting == 0) {
        ++quiet;
        ::Sleep(10);
        continue;
      }
      quiet = 0;
      if (!::ReadFile(readEnd_.get(), block, sizeof block, &got, nullptr) || got == 0) break;
      burst.append(block, got);
    }
    console_.Say(Role::kStdout, L"\"" + FromCodePage(burst, CP_ACP) + L"\"");
  }
}

}  // namespace zr::tools
