// Plays the agent around the module: the host process that loads
// ZRUDiskCtrl.dll and calls UDiskCtrl, the component that owns the wake event,
// and the enforcing components that own the control signals and read the
// whitelist file. It prints what the module does as it happens.
//
//   zr_host.exe [--passes N] [--agent FOLDER]
//
// Without --agent it builds a sample agent tree under %TEMP%\ZRUDiskCtrl-demo
// and points the agent's registry value at it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "ControlSignals.h"
#include "DebugPrintText.h"

namespace {

CRITICAL_SECTION g_output;

// Output is UTF-8 on the process's standard output, one write per line, so
// that lines from the control thread and this one never interleave.
void Print(const std::wstring& text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  ::EnterCriticalSection(&g_output);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::LeaveCriticalSection(&g_output);
}

std::wstring Elapsed() {
  static const ULONGLONG start = ::GetTickCount64();
  wchar_t stamp[32];
  std::swprintf(stamp, 32, L"%7.3f", static_cast<double>(::GetTickCount64() - start) / 1000.0);
  return stamp;
}

// The module's debug lines, as they reach this process.
LONG CALLBACK OnDebugPrint(EXCEPTION_POINTERS* info) {
  std::wstring line;
  LONG verdict = EXCEPTION_CONTINUE_SEARCH;
  if (!zr::test::ReadDebugPrint(info->ExceptionRecord, line, verdict)) return EXCEPTION_CONTINUE_SEARCH;
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  Print(Elapsed() + L"  debug   " + line + L"\n");
  return verdict;
}

bool WriteText(const std::wstring& path, const std::wstring& text) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // UTF-16LE with its mark: the INI functions read it without a code page.
  std::wstring content = L"\xFEFF" + text;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)), &written,
                              nullptr);
  ::CloseHandle(file);
  return ok != FALSE;
}

std::wstring ReadText(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"(no file)";
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (::ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  ::CloseHandle(file);
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  }
  std::wstring text(static_cast<std::size_t>(
                        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0)),
                    L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        static_cast<int>(text.size()));
  return text;
}

struct Policy {
  const wchar_t* enable;
  const wchar_t* devCtrl;
  const wchar_t* audit;
  const wchar_t* phone;
};

// Each pass gets the next policy, so the whitelist file visibly follows it.
const Policy kPolicies[] = {
    {L"1", L"4", L"1", L"1"},
    {L"0", L"4", L"0", L"1"},
    {L"1", L"3", L"0", L"0"},
};

bool WritePolicy(const std::wstring& localSet, const Policy& p) {
  return WriteText(localSet + L"\\online\\ProtectionModControl.ini",
                   std::wstring(L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=") + p.enable + L"\r\nDevCtrl=" + p.devCtrl +
                       L"\r\nOperationAudit=" + p.audit + L"\r\nUsbPhoneCtrl=" + p.phone + L"\r\n");
}

bool PrepareSampleTree(const std::wstring& agent) {
  const std::wstring data = agent + L"\\Data";
  const std::wstring localSet = data + L"\\LocalSet";
  for (const std::wstring& folder : {agent, data, localSet, localSet + L"\\online", agent + L"\\Log"}) {
    ::CreateDirectoryW(folder.c_str(), nullptr);
  }
  return WriteText(localSet + L"\\KVROutputDebugConfig.ini",
                   L"[REMOVABLE_MEDIA_CTRL]\r\nOutputDebug=1\r\n[Debug]\r\nOutputDebug=1\r\n") &&
         WriteText(localSet + L"\\ProtectionControlType.ini", L"[REMOVABLE_MEDIA_CTRL]\r\nType=online\r\n") &&
         WritePolicy(localSet, kPolicies[0]) &&
         WriteText(data + L"\\UsbWhiteList.ini",
                   L"; kept by the device white-list component\r\n[ZrDeviceWhite]\r\n"
                   L"Device0=USB\\VID_0951&PID_1666\\60A44C413A\r\n");
}

bool RegisterAgent(const std::wstring& agent) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orlix Labs\\QDM", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS status = ::RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(agent.c_str()),
                                          static_cast<DWORD>((agent.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

int Fail(const std::wstring& what) {
  Print(L"zr_host: " + what + L"\n");
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::InitializeCriticalSection(&g_output);
  Elapsed();
  int passes = 3;
  std::wstring agent;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--passes") == 0 && i + 1 < argc) {
      passes = _wtoi(argv[++i]);
    } else if (std::wcscmp(argv[i], L"--agent") == 0 && i + 1 < argc) {
      agent = argv[++i];
    } else {
      return Fail(L"usage: zr_host.exe [--passes N] [--agent FOLDER]");
    }
  }
  if (passes < 1) passes = 1;

  if (agent.empty()) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    agent = std::wstring(temp) + L"ZRUDiskCtrl-demo";
    ::CreateDirectoryW(agent.c_str(), nullptr);
    agent += L"\\Agent";
    if (!PrepareSampleTree(agent)) return Fail(L"cannot write the sample agent tree in " + agent);
  }
  if (!RegisterAgent(agent)) return Fail(L"cannot set InstallPath (run as an administrator)");
  Print(L"agent folder " + agent + L"\n");

  // The events the agent's other components own.
  HANDLE wake = ::CreateEventW(nullptr, TRUE, FALSE, zr::LoopWakeEvent);
  HANDLE usb = ::CreateEventW(nullptr, FALSE, FALSE, zr::UsbControlSignal);
  HANDLE phone = ::CreateEventW(nullptr, FALSE, FALSE, zr::PhoneControlSignal);
  HANDLE collector = ::CreateEventW(nullptr, FALSE, FALSE, zr::AuditLogSignal);
  if (!wake || !usb || !phone || !collector) return Fail(L"cannot create the agent's events");

  ::AddVectoredExceptionHandler(1, &OnDebugPrint);

  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dll = self;
  dll.erase(dll.find_last_of(L'\\') + 1);
  dll += L"ZRUDiskCtrl.dll";
  HMODULE module = ::LoadLibraryW(dll.c_str());
  if (!module) return Fail(L"cannot load " + dll);
  using EntryPoint = int (*)();
  const auto start = reinterpret_cast<EntryPoint>(::GetProcAddress(module, "UDiskCtrl"));
  if (!start) return Fail(L"ZRUDiskCtrl.dll does not export UDiskCtrl");

  Print(Elapsed() + L"  host    UDiskCtrl() returned " + std::to_wstring(start()) + L"\n");
  const std::wstring whiteList = agent + L"\\Data\\UsbWhiteList.ini";
  const HANDLE events[] = {usb, phone, collector};
  for (int pass = 1; pass <= passes; ++pass) {
    // A pass ends with both control signals, the USB one first.
    int seen = 0;
    while (seen < 2) {
      const DWORD which = ::WaitForMultipleObjects(3, events, FALSE, 30000);
      if (which == WAIT_TIMEOUT) return Fail(L"no control signal within 30 s");
      const wchar_t* names[] = {L"USB control signal", L"phone control signal", L"audit collector event"};
      Print(Elapsed() + L"  signal  " + names[which - WAIT_OBJECT_0] + L"\n");
      if (which - WAIT_OBJECT_0 < 2) ++seen;
    }
    Print(Elapsed() + L"  file    " + whiteList + L" after pass " + std::to_wstring(pass) + L":\n" +
          ReadText(whiteList) + L"\n");
    if (pass == passes) break;
    const Policy& next = kPolicies[pass % std::size(kPolicies)];
    WritePolicy(agent + L"\\Data\\LocalSet", next);
    Print(Elapsed() + L"  host    policy now Enable=" + next.enable + L" DevCtrl=" + next.devCtrl +
          L" OperationAudit=" + next.audit + L" UsbPhoneCtrl=" + next.phone + L"; waking the module\n");
    ::SetEvent(wake);
  }
  Print(Elapsed() + L"  host    done after " + std::to_wstring(passes) + L" passes\n");
  // The control thread has no stop; it ends with the process.
  ::ExitProcess(0);
}
