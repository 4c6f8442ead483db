// One agent machine for running the control loop's real pass again and again,
// as the long-run and fault tests do: a real agent tree with its policy, debug
// switches and audit folder, the agent's real events, a fake device tree with
// two USB sticks for every pass, and the pauses recorded instead of slept.
// After each pass it acts as the collector: it waits for the writer threads,
// takes every file out of the audit folder and reads it back.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "control/ControlLoop.h"
#include "DebugCapture.h"
#include "NamedEvent.h"
#include "PlatformOverride.h"

namespace zr::test {

// What one pass did, as the agent's other components see it.
struct PassRecord {
  bool goesOn = true;  // the loop's verdict on the pass
  std::vector<unsigned long> pauses;
  std::vector<std::wstring> lines;  // the pass's and its writers' debug lines
  bool usbSignal = false;
  bool phoneSignal = false;
  bool collectorSignal = false;
  bool writersEnded = false;
  std::vector<CollectedFile> files;  // the ".xml" files collected (and removed)
  std::vector<std::wstring> strays;  // any other file found there (removed too)

  int linesWith(const std::wstring& part) const;
  int alertLines() const { return linesWith(L"KVR ZRUDiskCtrl Alert "); }
  // Lines that report an audit record as not written (one per record).
  int lossLines() const;
  std::string describe() const;
};

class LoopPassRig {
 public:
  // The audit folder is "AuditLog" under `auditRoot`, or under the tree's
  // "Logs" folder when none is given.
  explicit LoopPassRig(const std::wstring& auditRoot = L"");
  ~LoopPassRig();
  LoopPassRig(const LoopPassRig&) = delete;
  LoopPassRig& operator=(const LoopPassRig&) = delete;

  // A policy file's text with these values.
  static std::wstring Policy(bool enable, int devCtrl, bool phone);
  // The policy file of the type folder `type`, written as ANSI text.
  std::wstring policyFile(const std::wstring& type = L"offline") const;
  void writePolicy(const std::wstring& text, const std::wstring& type = L"offline") const;
  // The type file names `type`; empty removes the file (the type is then "offline").
  void setPolicyType(const std::wstring& type) const;
  std::wstring whiteList() const { return tree.path(L"Data\\UsbWhiteList.ini"); }
  std::wstring whiteListValue(const wchar_t* section, const wchar_t* key) const;
  const std::wstring& auditFolder() const { return auditFolder_; }

  // One pass of the loop (refresh, policy pass, wait; as the control thread
  // runs it, failures caught) with a fresh device tree, then the collection.
  // `duringPause` runs inside the pass's pause between the whitelist's write
  // and its read-back.
  PassRecord runPass(const std::function<void()>& duringPause = {});

  // The two sticks every pass finds: their VID, PID and serial number.
  static const std::vector<std::vector<std::wstring>>& Sticks();
  // Empty when every file is one complete alert record of one of the sticks
  // (each stick once at most); otherwise what is wrong.
  static std::string CheckAlertFiles(const PassRecord& pass);

  AgentTree tree;
  DebugCapture capture;
  PlatformOverride platform;
  std::optional<NamedEvent> usbSignal;
  std::optional<NamedEvent> phoneSignal;
  std::optional<NamedEvent> collector;
  // Set before every pass while it exists, so that the loop's wait returns.
  std::optional<NamedEvent> wake;
  bool devices = true;  // the fake device tree with the two sticks
  zr::ControlLoopState state;

 private:
  std::wstring auditFolder_;
};

}  // namespace zr::test
