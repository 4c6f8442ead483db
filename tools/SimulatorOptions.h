// The host simulator's command line.
#pragma once

#include <cstdint>
#include <string>

#include "ConsoleOutput.h"

namespace zr::tools {

struct SimulatorOptions {
  std::wstring scenario = L"default";  // a file, or the name of one in scenarios\ beside the program
  int passes = 0;                       // 0: as the scenario says
  std::wstring agentDir;                // an existing installation, touched only by the module
  std::wstring dll;                     // the module file; empty: as the scenario's Module says
  int listenSeconds = 0;                // --listen: only the DBWIN listener, for that long
  std::wstring keepFiles;               // --keep-files: a copy of every audit file taken goes here
  std::uintptr_t supervised = 0;        // the supervisor's status block: this process is the host
  ColourChoice colour = ColourChoice::kAuto;
  bool clean = false;
  bool help = false;
};

// False with a message for an unknown option or a missing or bad value.
bool ParseOptions(int argc, wchar_t** argv, SimulatorOptions& options, std::wstring& error);

// The scenario file an option names: a path as given, or a bare name looked
// up as scenarios\<name>.ini beside the program.
std::wstring ScenarioPath(const std::wstring& option);

extern const wchar_t* const kUsage;

}  // namespace zr::tools
