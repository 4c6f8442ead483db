// The host's side of the shared status block (see HostStatus.h).
#include "HostStatus.h"

#include <cwchar>

#include "environment/UniqueResource.h"

namespace zr::tools {

namespace {

UniqueMappedView view;  // mapped for the life of the process
// Stays null until a view is mapped; the reporting functions test it first.
HostStatus* status = nullptr;

// `room` counts characters including the terminator and must be at least 1: with room 4, "pass 2"
// becomes "pas". It allocates nothing, which the crash filter relies on.
void CopyInto(wchar_t* target, std::size_t room, const wchar_t* text) {
  std::size_t i = 0;
  for (; i + 1 < room && text[i] != L'\0'; ++i) target[i] = text[i];
  target[i] = L'\0';
}

}  // namespace

bool AttachHostStatus(std::uintptr_t handle) {
  view.reset(::MapViewOfFile(reinterpret_cast<HANDLE>(handle), FILE_MAP_WRITE, 0, 0, sizeof(HostStatus)));
  if (!view) return false;
  status = static_cast<HostStatus*>(view.get());
  return true;
}

HostStatus* SharedHostStatus() { return status; }

void ReportHeartbeat() {
  if (status) ::InterlockedIncrement(&status->heartbeat);
}

void ReportStage(const std::wstring& stage, int pass) {
  if (!status) return;
  CopyInto(status->stage, sizeof(status->stage) / sizeof(wchar_t), stage.c_str());
  ::InterlockedExchange(&status->pass, pass);
  ::InterlockedIncrement(&status->heartbeat);
}

// The supervisor compares the time since the last heartbeat change with this value, so it has to
// cover the longest silent step.
void ReportAllowance(int milliseconds) {
  if (status) ::InterlockedExchange(&status->allowanceMs, milliseconds);
}

void ReportPassesRun(int passes) {
  if (status) ::InterlockedExchange(&status->passesRun, passes);
}

void ReportSummaryShown() {
  if (status) ::InterlockedExchange(&status->summaryShown, 1);
}

// The exit code is stored before the flag, so a supervisor that sees `ended` set also finds the
// code that belongs to it.
void ReportHostEnd(int exitCode) {
  if (!status) return;
  ::InterlockedExchange(&status->exitCode, exitCode);
  ::InterlockedExchange(&status->ended, 1);
}

void ReportCrash(const wchar_t* line) {
  if (!status) return;
  // Text first, flag second: once `crashed` reads 1, the line is complete.
  CopyInto(status->crashLine, sizeof(status->crashLine) / sizeof(wchar_t), line);
  ::InterlockedExchange(&status->crashed, 1);
}

}  // namespace zr::tools
