/*
 * Runs the control loop's step on a prepared agent folder and gathers what the pass leaves behind.
 * The constructor lays out the settings files, audit folder, clock and events; runPass resets the
 * events, runs one step, waits for the writer threads and only then reads events, files and debug
 * lines into a PassRecord. Collecting also empties the folder and the capture, so successive
 * records do not mix, while the loop's state carries over from pass to pass. CheckAlertFiles
 * judges a record afterwards against the user, time and sticks set up here.
 */
#include "LoopPassRig.h"

#include <set>
#include <sstream>

#include "AllocationFailure.h"
#include "AuditCollection.h"
#include "audit/AuditWriter.h"
#include "environment/BoundedText.h"
#include "control/PausePlatform.h"
#include "environment/ControlSignals.h"
#include "FakeDeviceTree.h"
#include "audit/ReporterIdentity.h"

namespace zr::test {

namespace {

// Matched against the start of a line only, so a head must be the line's exact opening text.
const wchar_t* const kLossHeads[] = {L"KVR WriteAuditXMLFile EACCES", L"KVR WriteAuditXMLFile ENOENT",
                                     L"KVR WriteAuditXMLFile EINVAL", L"KVR WriteAuditXMLFile other error",
                                     L"KVR WriteAuditXMLFile save failed", L"KVR WriteAuditXMLFile out of memory",
                                     L"KVR WriteAuditXMLFile audit folder refused",
                                     L"KVR ReportUDiskAlert "};

// For failure messages only: anything outside ASCII becomes '?', so the result cannot be compared
// with the original text.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

// Counts lines, not occurrences: a line holding `part` twice adds one.
int PassRecord::linesWith(const std::wstring& part) const {
  int n = 0;
  for (const std::wstring& line : lines) n += line.find(part) != std::wstring::npos ? 1 : 0;
  return n;
}

int PassRecord::lossLines() const {
  int n = 0;
  for (const std::wstring& line : lines) {
    for (const wchar_t* head : kLossHeads) {
      // rfind with position 0 can match only at the start, which makes this a prefix test. The
      // break keeps a line from being counted under two heads.
      if (line.rfind(head, 0) == 0) {
        ++n;
        break;
      }
    }
  }
  return n;
}

std::string PassRecord::describe() const {
  std::ostringstream out;
  out << "pass " << (goesOn ? "went on" : "ended the loop") << "; pauses";
  for (unsigned long p : pauses) out << ' ' << p;
  out << "; signals usb " << usbSignal << " phone " << phoneSignal << " collector " << collectorSignal
      << "; writers ended " << writersEnded << "; " << files.size() << " files, " << strays.size() << " strays";
  for (const std::wstring& s : strays) out << ' ' << Narrow(s);
  out << "; " << lines.size() << " lines:";
  for (const std::wstring& line : lines) out << "\n  " << Narrow(line);
  return out.str();
}

LoopPassRig::LoopPassRig(const std::wstring& auditRoot) {
  // The audit folder is resolved once per process; this rig's is wanted.
  zr::ModuleReporterIdentity() = {};
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  tree.enableDebug(L"Debug");
  const std::wstring root = auditRoot.empty() ? tree.path(L"Logs") : auditRoot;
  auditFolder_ = root + L"\\AuditLog";
  ::CreateDirectoryW(root.c_str(), nullptr);
  ::CreateDirectoryW(auditFolder_.c_str(), nullptr);
  // A run that died left its files behind; they are no file of this one.
  for (const std::wstring& name : ListFiles(auditFolder_, L"*")) ::DeleteFileW((auditFolder_ + L"\\" + name).c_str());
  // TempPath names the root, not the audit folder itself, which is the "AuditLog" folder below it.
  WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + root + L"\r\n");
  tree.makeFolder(L"Config");
  WriteUtf16File(tree.path(L"Config\\QDComm.ini"), L"[Communication]\r\nuser=alice\r\n");
  // This local time is the "20240305140709" that CheckAlertFiles demands in the records, and
  // "alice" above is the user it demands; change them together.
  platform.clockIs(1709647629, MakeLocalTime(2024, 3, 5, 14, 7, 9));
  // The events are optionals so that a test can take one away; runPass checks each before using it
  // and reports a missing one as not set.
  usbSignal.emplace(zr::UsbControlSignal);
  phoneSignal.emplace(zr::PhoneControlSignal);
  collector.emplace(zr::AuditLogSignal);
  writePolicy(Policy(true, 4, false));
}

LoopPassRig::~LoopPassRig() {
  // Has to come first: a writer still running could put a file into the folder after it was
  // emptied, and RemoveDirectoryW removes only an empty folder.
  WaitForAuditWriters();
  for (const std::wstring& name : ListFiles(auditFolder_, L"*")) ::DeleteFileW((auditFolder_ + L"\\" + name).c_str());
  ::RemoveDirectoryW(auditFolder_.c_str());
  // Drops what was resolved for this rig's folder, so that later code in the process does not keep
  // using it.
  zr::ModuleReporterIdentity() = {};
}

std::wstring LoopPassRig::Policy(bool enable, int devCtrl, bool phone) {
  return L"[REMOVABLE_MEDIA_CTRL]\r\nEnable=" + std::to_wstring(enable ? 1 : 0) +
         L"\r\nDevCtrl=" + std::to_wstring(devCtrl) + L"\r\nOperationAudit=1\r\nUsbPhoneCtrl=" +
         std::to_wstring(phone ? 1 : 0) + L"\r\n";
}

std::wstring LoopPassRig::policyFile(const std::wstring& type) const {
  return tree.localSet() + L"\\" + type + L"\\ProtectionModControl.ini";
}

void LoopPassRig::writePolicy(const std::wstring& text, const std::wstring& type) const {
  // The type folder may not exist yet, and writing the file needs it.
  tree.makeFolder(L"Data\\LocalSet\\" + type);
  // ANSI, as the agent writes it; the fault cases write other forms.
  WriteFileBytes(policyFile(type), std::string(text.begin(), text.end()));
}

void LoopPassRig::setPolicyType(const std::wstring& type) const {
  const std::wstring file = tree.localSet() + L"\\ProtectionControlType.ini";
  if (type.empty()) {
    ::DeleteFileW(file.c_str());
  } else {
    WriteUtf16File(file, L"[REMOVABLE_MEDIA_CTRL]\r\nType=" + type + L"\r\n");
  }
}

std::wstring LoopPassRig::whiteListValue(const wchar_t* section, const wchar_t* key) const {
  // The default "<missing>" lets a test tell an absent key from one whose value is empty.
  wchar_t value[zr::kPathChars] = {};
  ::GetPrivateProfileStringW(section, key, L"<missing>", value, zr::kPathChars, whiteList().c_str());
  return value;
}

const std::vector<std::vector<std::wstring>>& LoopPassRig::Sticks() {
  // In order of VID, then PID, which is the scan's order; runPass adds the same two devices to its
  // fake tree, so the two places must agree.
  static const std::vector<std::vector<std::wstring>> sticks = {{L"VID_058F", L"PID_6387", L"LOOPSTICK2"},
                                                                {L"VID_0951", L"PID_1666", L"LOOPSTICK1"}};
  return sticks;
}

std::string LoopPassRig::CheckAlertFiles(const PassRecord& pass) {
  std::set<std::vector<std::wstring>> seen;
  for (const CollectedFile& file : pass.files) {
    // The count is checked here because records[0] is read next. A pass without files skips the
    // loop and counts as correct, so callers must check the number of files themselves.
    if (!file.loaded || !file.wellFormed || file.rootName != L"Records" || file.records.size() != 1) {
      return "an audit file is not one well-formed record: " + file.bytes;
    }
    const CollectedRecord& r = file.records[0];
    const std::vector<std::wstring> device = {r.field(L"VID"), r.field(L"PID"), r.field(L"SerialNumber")};
    if (r.name != L"UDiskOperationAlertRecord" || r.fields.size() != 6 || r.field(L"Time") != L"20240305140709" ||
        r.field(L"User") != L"alice" || r.field(L"Actions") != L"拔出") {
      return "an audit record is incomplete: " + file.bytes;
    }
    bool known = false;
    for (const auto& stick : Sticks()) known = known || stick == device;
    // The insert runs only for a known stick and fails when an earlier file already named the same
    // one, which is how duplicates are found.
    if (!known || !seen.insert(device).second) return "an audit record names no stick or one twice: " + file.bytes;
    // Judged byte for byte against the eleven lines written out here, not
    // only by the library that wrote them.
    if (file.bytes != LaidOutAlertFile(L"20240305140709", L"alice", device[0], device[1], device[2], L"拔出")) {
      return "an audit file is not laid out as the eleven lines of its record: " + file.bytes;
    }
  }
  return "";
}

PassRecord LoopPassRig::runPass(const std::function<void()>& duringPause) {
  PassRecord pass;
  platform.pausesAreRecorded([&duringPause](unsigned long milliseconds) {
    // Other pauses are recorded but do not run the hook, so a test's change lands exactly between
    // write and read-back.
    if (milliseconds == zr::kPauseBeforeReadBack && duringPause) duringPause();
  });
  // The events are manual-reset: one set by the last pass would otherwise be read as this pass's
  // signal.
  for (auto* event : {&usbSignal, &phoneSignal, &collector}) {
    if (*event) (*event)->reset();
  }
  if (wake) wake->set();
  // Taken before the step, so that threads started during it can be told from those already
  // running.
  const ThreadIds threadsBefore = ProcessThreadIds();
  // From the end of the loop's step on, this thread is the collector's, whose
  // allocations an injected failure meant for the module must not strike.
  std::optional<AllocationsSucceedHere> collectorSide;
  {
    std::optional<FakeDeviceTree> tree;
    if (devices) {
      tree.emplace();
      // Letters against the order of the IDs: the scan reports in ID order.
      tree->addUsbStorage(L"USB\\VID_0951&PID_1666\\LOOPSTICK1", L"E");
      tree->addUsbStorage(L"usb\\vid_058f&pid_6387\\loopstick2", L"F");
    }
    // The control thread's own step: whatever escapes a pass ends it there.
    pass.goesOn = zr::RunGuardedLoopPass(state);
    // Set up inside the block, before the fake tree is torn down, so the tree's destructor already
    // runs on the collector's side.
    collectorSide.emplace();
  }
  // Must precede the reads below: writers still at work could add files and debug lines after they
  // were collected.
  pass.writersEnded = WaitForWritersSince(threadsBefore);
  pass.pauses = PlatformOverride::pauses();
  pass.usbSignal = usbSignal && usbSignal->isSet();
  pass.phoneSignal = phoneSignal && phoneSignal->isSet();
  pass.collectorSignal = collector && collector->isSet();
  for (const std::wstring& name : ListFiles(auditFolder_, L"*")) {
    const std::wstring path = auditFolder_ + L"\\" + name;
    // The name needs something before the suffix: "a.xml" is final, a bare ".xml" is a stray. The
    // comparison is case-sensitive.
    const bool final = name.size() > 4 && name.compare(name.size() - 4, 4, L".xml") == 0;
    if (final) {
      pass.files.push_back(ReadAlertFile(path));
    } else {
      pass.strays.push_back(name);
    }
    ::DeleteFileW(path.c_str());
  }
  // Read after the writers were waited for, so their lines are included, then cleared for the next
  // pass.
  pass.lines = capture.lines();
  capture.clear();
  return pass;
}

}  // namespace zr::test
