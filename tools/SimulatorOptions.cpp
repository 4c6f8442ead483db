// The host simulator's command line (see SimulatorOptions.h).
#include "SimulatorOptions.h"

#include <cwchar>

#include "ToolText.h"

namespace zr::tools {

// Turns the argument list into a SimulatorOptions and a scenario name into a file path, and holds
// the help text. Parsing goes left to right, writes straight into the caller's struct and stops at
// the first bad argument with a message in error. Options that are not given keep the struct's
// defaults, and a repeated one takes its last value. Nothing is opened or started here, and
// whether a named file exists is not checked. The help text leaves out --supervised, which the
// parser accepts all the same.
const wchar_t* const kUsage =
    L"zr_host.exe: the agent around ZRUDiskCtrl.dll (host, policy component, enforcing components,\n"
    L"collector), with the module's debug output shown live.\n"
    L"\n"
    L"  --scenario FILE|NAME  scenario to play (default: default); a bare NAME is scenarios\\NAME.ini\n"
    L"                        beside this program: default, refusals, devices, failures, numbers,\n"
    L"                        drivetypes, ids, clock, crash, hang\n"
    L"  --passes N            number of passes instead of the scenario's\n"
    L"  --agent-dir DIR       use the agent installed in DIR: no registry value is written and no\n"
    L"                        policy file replaced; only the module changes what it changes\n"
    L"  --dll FILE            the module to load (default: ZRUDiskCtrl.dll beside this program, or\n"
    L"                        ZRUDiskCtrlSimulated-TEST-ONLY.dll for scenarios with Module=simulated)\n"
    L"  --keep-files DIR      copy every audit file the collector takes into DIR, byte for byte\n"
    L"                        under its own name, before it is removed\n"
    L"  --listen SECONDS      load nothing, change nothing: show the debug lines of other processes\n"
    L"                        (the agent's host running the module) through DBWIN for that long\n"
    L"  --color auto|always|never\n"
    L"  --clean               undo what earlier runs changed: the registry value back as it was,\n"
    L"                        %TEMP%\\ZRUDiskCtrl-demo removed\n"
    L"  --help                this text\n"
    L"\n"
    L"Exit codes: 0 the run went as the scenario says; 1 it did not (see the summary), the\n"
    L"module crashed or a pass did not end; 2 bad input (option, scenario, module file),\n"
    L"nothing started.\n";

// Starts at 1 because argv[0] is the program. After a false return, options still holds whatever
// was parsed before the bad argument.
bool ParseOptions(int argc, wchar_t** argv, SimulatorOptions& options, std::wstring& error) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    const bool hasValue = i + 1 < argc;
    // Moves i on to the value, so the loop does not read it as an option. Each call consumes one
    // argument, so a branch calls it once and keeps the result.
    const auto value = [&]() { return std::wstring(argv[++i]); };
    if (option == L"--help" || option == L"-h" || option == L"/?") {
      options.help = true;
    } else if (option == L"--clean") {
      // Guards value() against reading past the end of argv; a new option that takes a value must
      // be added to this list too.
      options.clean = true;
    } else if (!hasValue && (option == L"--scenario" || option == L"--passes" || option == L"--agent-dir" ||
                             option == L"--dll" || option == L"--color" || option == L"--listen" ||
                             option == L"--keep-files" || option == L"--supervised")) {
      error = option + L" needs a value";
      return false;
    } else if (option == L"--scenario") {
      options.scenario = value();
    } else if (option == L"--agent-dir") {
      options.agentDir = value();
    } else if (option == L"--dll") {
      options.dll = value();
    } else if (option == L"--keep-files") {
      options.keepFiles = value();
    } else if (option == L"--supervised") {
      // Added by the supervisor for the host it starts: the status block's handle.
      const std::wstring text = value();
      wchar_t* end = nullptr;
      options.supervised = static_cast<std::uintptr_t>(std::wcstoull(text.c_str(), &end, 10));
      // Zero is refused because it is the field's default and means no supervisor. The end check
      // refuses trailing text, such as 12x.
      if (text.empty() || *end != L'\0' || options.supervised == 0) {
        error = L"--supervised " + text + L": not a handle";
        return false;
      }
    } else if (option == L"--passes" || option == L"--listen") {
      const std::wstring text = value();
      wchar_t* end = nullptr;
      const long n = std::wcstol(text.c_str(), &end, 10);
      const long most = option == L"--passes" ? 1000 : 86400;
      // An overflowing number comes back from wcstol as LONG_MAX or LONG_MIN, so the range check
      // catches it as well. Refusing 0 keeps passes = 0 free to mean the scenario's own count.
      if (text.empty() || *end != L'\0' || n < 1 || n > most) {
        error = option + L" " + text + L": expected a number from 1 to " + std::to_wstring(most);
        return false;
      }
      (option == L"--passes" ? options.passes : options.listenSeconds) = static_cast<int>(n);
    } else if (option == L"--color") {
      const std::wstring text = value();
      if (text == L"auto") {
        options.colour = ColourChoice::kAuto;
      } else if (text == L"always") {
        options.colour = ColourChoice::kAlways;
      } else if (text == L"never") {
        options.colour = ColourChoice::kNever;
      } else {
        error = L"--color " + text + L": expected auto, always or never";
        return false;
      }
    } else {
      error = L"unknown option " + option + L" (--help lists them)";
      return false;
    }
  }
  return true;
}

// Any slash, backslash or colon marks a path, returned unchanged. A bare file name is looked up
// under scenarios, not in the current directory: both devices and devices.ini give
// scenarios\devices.ini beside the program.
std::wstring ScenarioPath(const std::wstring& option) {
  if (option.find_first_of(L"\\/:") != std::wstring::npos) return option;
  // The size test comes first so that substr never starts before the text; a bare .ini, four
  // characters long, counts as a name without extension.
  const bool hasExtension = option.size() > 4 && SameText(option.substr(option.size() - 4), L".ini");
  return ExecutableFolder() + L"\\scenarios\\" + option + (hasExtension ? L"" : L".ini");
}

}  // namespace zr::tools
