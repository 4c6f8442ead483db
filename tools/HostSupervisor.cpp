// The supervisor (see HostSupervisor.h).
#include "HostSupervisor.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "HostStatus.h"
#include "ToolText.h"
#include "environment/UniqueResource.h"

namespace zr::tools {

namespace {

// Until the host has read its scenario: loading, checks, the agent's tree.
constexpr LONG kStartAllowanceMs = 60000;
constexpr DWORD kPollMs = 250;

std::wstring Hex(DWORD value) {
  wchar_t text[16] = {};
  _snwprintf(text, 15, L"0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// Kills the child with the supervisor: closing the last handle ends the job.
UniqueHandle KillOnCloseJob() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) job.reset();
  return job;
}

}  // namespace

int SuperviseHost(Console& console) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  const UniqueHandle mapping(
      ::CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(HostStatus), nullptr));
  const UniqueMappedView view(mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(HostStatus))
                                      : nullptr);
  if (!view) {
    console.Plain(L"zr_host: cannot share the status block with the host (" + SystemMessage(::GetLastError()) + L")");
    return 2;
  }
  auto* status = static_cast<HostStatus*>(view.get());
  status->allowanceMs = kStartAllowanceMs;

  wchar_t program[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command = std::wstring(::GetCommandLineW()) + L" --supervised " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(mapping.get()));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  if (!::CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &started)) {
    console.Plain(L"zr_host: cannot start the host (" + SystemMessage(::GetLastError()) + L")");
    return 2;
  }
  const UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  const UniqueHandle job = KillOnCloseJob();
  if (job) ::AssignProcessToJobObject(job.get(), process.get());
  ::ResumeThread(thread.get());

  // A host that stops answering (its main thread stuck, or held by a
  // debugger) is ended from here.
  LONG heartbeat = status->heartbeat;
  ULONGLONG lastBeat = ::GetTickCount64();
  bool killed = false;
  while (::WaitForSingleObject(process.get(), kPollMs) == WAIT_TIMEOUT) {
    const LONG now = status->heartbeat;
    if (now != heartbeat) {
      heartbeat = now;
      lastBeat = ::GetTickCount64();
    } else if (::GetTickCount64() - lastBeat > static_cast<ULONGLONG>(status->allowanceMs)) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), INFINITE);
      killed = true;
      break;
    }
  }
  DWORD code = 1;
  ::GetExitCodeProcess(process.get(), &code);
  // Only an end that the host itself said it makes is its verdict (its
  // summary's, or bad input refused before anything started). Any other end
  // is a module's or a killer's, whatever exit code it left: a module that
  // calls ExitProcess(0) has not passed.
  if (!killed && status->ended && static_cast<DWORD>(status->exitCode) == code) return static_cast<int>(code);

  const std::wstring pass = std::to_wstring(status->pass);
  std::wstring what;
  if (status->crashed) {
    what = std::wstring(status->crashLine) + L"; the host process ended (exit code " + Hex(code) +
           L") before its summary";
  } else if (killed) {
    what = L"the host stopped answering in pass " + pass + L" (" + status->stage + L") for " +
           std::to_wstring(status->allowanceMs) + L" ms and was ended";
  } else if (code >= 0xC0000000) {
    what = L"module crashed in pass " + pass + L": exception " + Hex(code) +
           L"; the host process ended with it before it could say where";
  } else {
    what = L"the host process ended in pass " + pass + L" (" + status->stage + L") with exit code " + Hex(code) +
           (status->summaryShown ? L" after its summary, before the host could end it" : L" and no summary");
  }
  console.Say(Role::kWarning, what);
  console.Say(Role::kSummary, L"passes          " + std::to_wstring(status->passesRun) +
                                  L"\nresult          FAILED (exit code 1): the host did not end by itself");
  return 1;
}

}  // namespace zr::tools
