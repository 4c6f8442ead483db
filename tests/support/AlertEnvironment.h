// What an alert of the drive scan needs to become a collected audit file: a
// real agent tree with its audit folder, communication settings naming the
// user, the collector's event, the diagnostic log switched on and a fixed
// clock. The collector's event is auto-reset, so a test can take its
// settings one by one. Writer threads are detached, so the environment waits
// for them to end before the tree goes.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "environment/ControlSignals.h"
#include "PlatformOverride.h"
#include "audit/ReporterIdentity.h"
#include "environment/UniqueResource.h"

namespace zr::test {

class AlertEnvironment {
 public:
  AlertEnvironment() {
    // The audit folder is resolved once per process; this tree's is wanted.
    zr::ModuleReporterIdentity() = {};
    tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
    tree.enableDebug(L"Debug");
    tree.makeFolder(L"Logs\\AuditLog");
    WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + tree.path(L"Logs") + L"\r\n");
    tree.makeFolder(L"Config");
    WriteUtf16File(tree.path(L"Config\\QDComm.ini"), L"[Communication]\r\nuser=alice\r\n");
    SYSTEMTIME local = {};
    local.wYear = 2024;
    local.wMonth = 3;
    local.wDay = 5;
    local.wHour = 14;
    local.wMinute = 7;
    local.wSecond = 9;
    platform.clockIs(1709647629, local);
    collector_.reset(::CreateEventW(nullptr, FALSE, FALSE, zr::AuditLogSignal));
    if (!collector_) throw std::runtime_error("cannot create the collector's event");
  }
  ~AlertEnvironment() {
    settle();
    zr::ModuleReporterIdentity() = {};
  }
  AlertEnvironment(const AlertEnvironment&) = delete;
  AlertEnvironment& operator=(const AlertEnvironment&) = delete;

  std::wstring folder() const { return tree.path(L"Logs\\AuditLog"); }
  // Takes one setting of the collector's event, waiting up to `milliseconds`.
  bool takeSignal(DWORD milliseconds) const { return ::WaitForSingleObject(collector_.get(), milliseconds) == WAIT_OBJECT_0; }
  // Every writer started so far has ended.
  bool settle() const { return WaitForAuditWriters(); }
  std::vector<CollectedFile> collect() const {
    std::vector<CollectedFile> files;
    for (const std::wstring& name : ListFiles(folder(), L"*.xml")) files.push_back(ReadAlertFile(folder() + L"\\" + name));
    return files;
  }
  void removeFiles() const {
    for (const std::wstring& name : ListFiles(folder(), L"*")) ::DeleteFileW((folder() + L"\\" + name).c_str());
  }

  // The diagnostic line of one alert of a scan, at the fixed clock.
  static std::wstring AlertLine(const std::wstring& vid, const std::wstring& pid, const std::wstring& serial) {
    return L"KVR ZRUDiskCtrl Alert Time=20240305140709 User=alice VID=" + vid + L" PID=" + pid +
           L" SerialNumber=" + serial + L" Actions=拔出\r\n";
  }

  AgentTree tree;
  PlatformOverride platform;

 private:
  zr::UniqueHandle collector_;
};

}  // namespace zr::test
