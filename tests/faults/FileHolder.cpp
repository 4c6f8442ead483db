// Another process holding a file open without sharing, as another component
// or a virus scanner of the machine might:
//   fault_file_holder <file> <ready event> <release event>
// Opens (or creates) the file with no sharing, sets the ready event, and
// keeps the file until the release event is set. Exit code 0 once released,
// 1 when the file could not be opened or the events not found.
#include <windows.h>
#include <shellapi.h>

#include "environment/UniqueResource.h"

int main() {
  int argc = 0;
  const zr::UniqueLocalBlock argv(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  if (!argv || argc != 4) return 1;
  const zr::UniqueFileHandle file(
      ::CreateFileW(argv.get()[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
  const zr::UniqueHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv.get()[2]));
  const zr::UniqueHandle release(::OpenEventW(SYNCHRONIZE, FALSE, argv.get()[3]));
  if (!file || !ready || !release) return 1;
  ::SetEvent(ready.get());
  ::WaitForSingleObject(release.get(), INFINITE);
  return 0;
}
