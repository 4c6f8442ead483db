// The policy pass. Every stop writes its message (if it has one) and returns;
// the handles it opened are owned by locals, so nothing outlives the pass.
#include "PolicyPass.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdarg>
#include <cwchar>
#include <string>

#include "environment/AgentPath.h"
#include "environment/ControlSignals.h"
#include "environment/IniFile.h"
#include "log/BoundaryGuard.h"
#include "log/DebugLog.h"
#include "detection/DriveScan.h"
#include "environment/SessionUser.h"
#include "log/IniValue.h"
#include "control/PausePlatform.h"
#include "environment/UniqueResource.h"

namespace zr {
namespace {

constexpr const wchar_t* kPolicySection = L"REMOVABLE_MEDIA_CTRL";
constexpr const wchar_t* kWhiteListSection = L"ZrDeviceWhite";
constexpr const wchar_t* kDefaultPolicyType = L"offline";

void Log(const wchar_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  DebugLogV(kLogRemovableMedia, format, args);
  va_end(args);
}

bool ExistsOnDisk(const wchar_t* path) {
  return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The type names one folder below the local settings folder. Anything that
// could climb out of it, stay in it (empty, ".") or name another drive is not
// a folder name.
bool IsPlainFolderName(const wchar_t* name) {
  if (name[0] == L'\0' || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) return false;
  return std::wcspbrk(name, L"\\/:") == nullptr;
}

UniqueHandle OpenSignal(const wchar_t* name) {
  UniqueHandle event(::OpenEventW(EVENT_ALL_ACCESS, FALSE, name));
  if (!event) Log(L"KVR ZRUDiskCtrl 获取U盘信号失败");
  return event;
}

// Step 1: the policy file that the type names, below the local settings
// folder. False (with its line) when there is none.
bool FindPolicyFile(IniText& type, std::wstring& policyFile) {
  wchar_t folder[kPathChars] = {};
  if (ResolveAgentPath(folder, kLocalSettingsFolder) != kPathResolved) {
    Log(L"KVR ZRUDiskCtrl 未获得模块路径");
    return false;
  }

  wchar_t typeFolder[kPathChars] = {};
  if (ResolveAgentPath(typeFolder, kLocalSettingsFolder) != kPathResolved ||
      (!ExistsOnDisk(typeFolder) && !::CreateDirectoryW(typeFolder, nullptr))) {
    Log(L"KVR ZRUDiskCtrl 获取策略类型失败");
    return false;
  }

  // A missing file or key gives the default; how much was read does not matter.
  const std::wstring typeFile = std::wstring(typeFolder) + L"\\ProtectionControlType.ini";
  type = ReadIni(kPolicySection, L"Type", kDefaultPolicyType, typeFile);

  policyFile = std::wstring(folder) + L"\\" + type.text + L"\\ProtectionModControl.ini";
  if (!IsPlainFolderName(type.text) || !::PathFileExistsW(policyFile.c_str())) {
    Log(L"KVR ZRUDiskCtrl 未找到配置文件 %s", policyFile.c_str());
    return false;
  }
  return true;
}

// Step 2: the four values, each into the policy as soon as it is read. False
// at the first that cannot be read (with a line for the last two).
bool ReadPolicyValues(const std::wstring& policyFile, RemovableMediaPolicy& policy) {
  const IniText enable = ReadIni(kPolicySection, L"Enable", L"", policyFile);
  if (enable.length == 0) return false;
  policy.Enable = ParseIniFlag(enable.text);

  const IniText devCtrl = ReadIni(kPolicySection, L"DevCtrl", L"1", policyFile);
  if (devCtrl.length == 0) return false;
  policy.DevCtrl = ParseIniInteger(devCtrl.text);

  const IniText audit = ReadIni(kPolicySection, L"OperationAudit", L"", policyFile);
  if (audit.length == 0) {
    Log(L"KVR ZRUDiskCtrl 获取配置失败 %s %s %s", kPolicySection, L"OperationAudit", policyFile.c_str());
    return false;
  }
  policy.OperationAudit = ParseIniFlag(audit.text);

  const IniText phone = ReadIni(kPolicySection, L"UsbPhoneCtrl", L"", policyFile);
  if (phone.length == 0) {
    Log(L"KVR ZRUDiskCtrl 获取配置失败 %s %s %s", kPolicySection, L"UsbPhoneCtrl", policyFile.c_str());
    return false;
  }
  policy.UsbPhoneCtrl = ParseIniFlag(phone.text);
  return true;
}

bool BlocksUsb(const RemovableMediaPolicy& policy) {
  return policy.Enable && policy.DevCtrl == kDevCtrlAuditDrives;
}

// Step 3: the two flags into the whitelist file under the install folder.
bool PublishWhiteList(const RemovableMediaPolicy& policy, std::wstring& whiteList) {
  wchar_t folder[kPathChars] = {};
  if (ResolveAgentPath(folder, kInstallFolder) != kPathResolved) {
    Log(L"KVR ZRUDiskCtrl 文件路径失败");
    return false;
  }
  whiteList = std::wstring(folder) + L"\\Data\\UsbWhiteList.ini";
  if (!::WritePrivateProfileStringW(kWhiteListSection, L"IS_DISABLE_USB", IniFlagText(BlocksUsb(policy)),
                                    whiteList.c_str())) {
    Log(L"KVR ZRUDiskCtrl 写配置文件失败");
    return false;
  }
  return ::WritePrivateProfileStringW(kPolicySection, L"UsbPhoneCtrl", IniFlagText(policy.UsbPhoneCtrl),
                                      whiteList.c_str()) != FALSE;
}

// Step 4, after the pause: the two flags as the file now holds them.
bool ReadBackWhiteList(const std::wstring& whiteList) {
  const IniText blockBack = ReadIni(kWhiteListSection, L"IS_DISABLE_USB", L"", whiteList);
  if (blockBack.length == 0) {
    Log(L"KVR ZRUDiskCtrl 读置文件失败1");
    return false;
  }
  const IniText phoneBack = ReadIni(kPolicySection, L"UsbPhoneCtrl", L"", whiteList);
  if (phoneBack.length == 0) {
    Log(L"KVR ZRUDiskCtrl 读置文件失败2");
    return false;
  }
  Log(L"KVR ZRUDiskCtrl 读取配置文件 IS_DISABLE_USB=%d USBPhone=%d", ParseIniInteger(blockBack.text),
         ParseIniFlag(phoneBack.text) ? 1 : 0);
  return true;
}

// Step 5: the signals. The flags travel in the file; the signals only say
// "read it again".
void SignalEnforcers(bool blockUsb, UniqueHandle& usbSignal, UniqueHandle& phoneSignal) {
  Log(L"KVR ZRUDiskCtrl 设置U盘信号 IS_DISABLE_USB=%d", blockUsb ? 1 : 0);
  if (usbSignal) {
    Log(L"KVR ZRUDiskCtrl 设置U盘信号 发送USB控制信号");
    ::SetEvent(usbSignal.get());
    usbSignal.reset();
  }
  if (phoneSignal) {
    Log(L"KVR ZRUDiskCtrl 设置U盘信号 发送手机控制信号");
    ::SetEvent(phoneSignal.get());
    phoneSignal.reset();
  }
}

void RunPolicyPassSteps(RemovableMediaPolicy& policy) {
  IniText type;
  std::wstring policyFile;
  if (!FindPolicyFile(type, policyFile) || !ReadPolicyValues(policyFile, policy)) return;
  Log(L"KVR ZRUDiskCtrl 当前策略 %s 启用UDisk控制=%d 策略=%d U盘文件操作审计=%d", type.text,
         policy.Enable ? 1 : 0, policy.DevCtrl, policy.OperationAudit ? 1 : 0);

  std::wstring whiteList;
  if (!PublishWhiteList(policy, whiteList)) return;
  UniqueHandle usbSignal = OpenSignal(UsbControlSignal);
  UniqueHandle phoneSignal = OpenSignal(PhoneControlSignal);
  PauseCalls().pause(kPauseBeforeReadBack);
  if (!ReadBackWhiteList(whiteList)) return;
  SignalEnforcers(BlocksUsb(policy), usbSignal, phoneSignal);

  if (policy.DevCtrl == kDevCtrlAuditDrives) ScanRemovableDrives();
}

}  // namespace

RemovableMediaPolicy& ModulePolicy() {
  static RemovableMediaPolicy policy;
  return policy;
}

void RunPolicyPass(RemovableMediaPolicy& policy) {
  // Paths are built in strings; running out of memory ends the pass like any
  // other failure rather than the control thread.
  RunGuarded([&] { RunPolicyPassSteps(policy); }, [] {
    // A failure while a failed revert left the thread as the session user:
    // nothing more is done under that identity, this line included; the loop
    // ends the thread with its own line. (An identity that cannot be told is
    // named by the loop, after this line.)
    DWORD ignored = 0;
    if (CallingThreadIdentity(ignored) == ThreadIdentity::kImpersonating) return;
    // A literal line without arguments: logging it needs no allocation. The
    // whitelist may already be rewritten and the signals not yet set.
    DebugLog(kLogRemovableMedia, L"KVR ZRUDiskCtrl 策略处理异常 本轮结束");
  });
}

void RunPolicyPass() { RunPolicyPass(ModulePolicy()); }

}  // namespace zr
