// zr_host.exe as the supervisor of the host it starts: the host (this same
// program with every role) runs as a child process, in a job that ends it
// with the supervisor, so that a module that crashes or hangs its process
// still gets a verdict. The child reports as it goes through a shared block
// (HostStatus.h); when it ends in any way but its own, or stops answering,
// the supervisor says what happened and ends the run with exit code 1.
#pragma once

#include "ConsoleOutput.h"

namespace zr::tools {

// Starts the host with this program's own command line and "--supervised",
// waits for it, and returns its exit code when the host ended its process
// itself, or 1 for any other end (crashed, ended by the module or by anything
// else, whatever the exit code; hung); 2 when it cannot be started.
int SuperviseHost(Console& console);

}  // namespace zr::tools
