// Reads a scenario file (see Scenario.h). The reader is strict, because a
// misspelt key in a hand-written scenario would otherwise run a different
// scenario than the one its author meant: every refusal names the file, the
// line and the key.
#include <windows.h>

#include <cwctype>
#include <set>

#include "Scenario.h"
#include "ToolText.h"

namespace zr::tools {

namespace {

struct Line {
  int number = 0;
  std::wstring text;
};

// Numbers lines from 1, blank ones included, so that messages match what an editor shows.
std::vector<Line> SplitLines(const std::wstring& text) {
  std::vector<Line> lines;
  int number = 1;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    lines.push_back({number++, Trim(text.substr(start, end - start))});
    start = end + 1;
  }
  return lines;
}

// Takes an optional sign and decimal digits, nothing else, up to 0x7FFFFFFF either side of zero.
// `value` is written only on success, so a refused text leaves the default in place.
bool ParseInteger(const std::wstring& text, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // Refuses both an empty text and a sign with no digits after it.
  if (i == text.size()) return false;
  long long n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    n = n * 10 + (text[i] - L'0');
    // Tested after each digit, so that `n` stays far from overflowing however long the text is.
    if (n > 0x7FFFFFFF) return false;
  }
  value = static_cast<int>(negative ? -n : n);
  return true;
}

// A device number: decimal, or hexadecimal after "0x". The number
// 0xFFFFFFFE stands for "as the machine numbers it" and cannot be given.
bool ParseDeviceNumber(const std::wstring& text, DWORD& value) {
  // Needs at least one character after the prefix; a bare "0x" is read as decimal and refused at
  // the "x".
  const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  const std::size_t from = hex ? 2 : 0;
  // Eight hexadecimal or ten decimal digits are enough for 32 bits, and the limit keeps `n` from
  // overflowing. Leading zeros count towards it.
  if (text.size() == from || text.size() - from > (hex ? 8u : 10u)) return false;
  unsigned long long n = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const wchar_t c = static_cast<wchar_t>(std::towlower(text[i]));
    const bool digit = c >= L'0' && c <= L'9';
    if (!digit && !(hex && c >= L'a' && c <= L'f')) return false;
    // "0x1F" gives 1, then 1 * 16 + 15 = 31.
    n = n * (hex ? 16 : 10) + static_cast<unsigned>(digit ? c - L'0' : c - L'a' + 10);
  }
  // Ten decimal digits can still exceed 32 bits, as 4294967296 does, hence the range test after
  // the length test.
  if (n > 0xFFFFFFFFull || n == kOwnDiskNumber) return false;
  value = static_cast<DWORD>(n);
  return true;
}

// A value in double quotes keeps every character between them, blanks at
// either end included; "{CR}" and "{LF}" in it stand for the line-break
// characters. False for an opening quote without its closing one.
bool Unquote(const std::wstring& value, std::wstring& out) {
  // Without an opening quote the value is passed on as it stands, and "{CR}" or "{LF}" in it stays
  // literal text.
  if (value.empty() || value[0] != L'"') {
    out = value;
    return true;
  }
  // A lone quote is both the first and the last character, so the length has to be tested too.
  if (value.size() < 2 || value.back() != L'"') return false;
  out.clear();
  const std::wstring inner = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner.compare(i, 4, L"{CR}") == 0) {
      out += L'\r';
      // Three here and one from the loop's own step pass over the four characters of the mark:
      // "A{CR}B" becomes "A", a carriage return, "B".
      i += 3;
    } else if (inner.compare(i, 4, L"{LF}") == 0) {
      out += L'\n';
      i += 3;
    } else {
      out += inner[i];
    }
  }
  return true;
}

struct KindName {
  const wchar_t* name;
  DriveKind kind;
};
// DeviceKey looks names up here, but its refusal message spells the list out by hand, so a new
// kind has to be added in both places.
const KindName kKinds[] = {{L"removable", DriveKind::kRemovable}, {L"cdrom", DriveKind::kCdRom},
                           {L"fixed", DriveKind::kFixed},         {L"network", DriveKind::kNetwork},
                           {L"ramdisk", DriveKind::kRamDisk},     {L"unknown", DriveKind::kUnknown},
                           {L"noroot", DriveKind::kNoRoot}};

// The keys of a [Pass.N] section that are policy values or switches.
struct PolicyKey {
  // The member pointer lets PassKey fill whichever field the key names with one loop instead of a
  // branch per key.
  const wchar_t* name;
  std::wstring ScenarioPass::*field;
};
// PassKey uses this table and kPassFlags both to accept keys and to build the list of known ones,
// so a new row is enough for both.
const PolicyKey kPolicyKeys[] = {{L"Enable", &ScenarioPass::enable},
                                 {L"DevCtrl", &ScenarioPass::devCtrl},
                                 {L"OperationAudit", &ScenarioPass::operationAudit},
                                 {L"UsbPhoneCtrl", &ScenarioPass::usbPhoneCtrl}};
struct PassFlag {
  const wchar_t* name;
  bool ScenarioPass::*field;
};
const PassFlag kPassFlags[] = {{L"PolicyFile", &ScenarioPass::policyFile},
                               {L"UsbEvent", &ScenarioPass::usbEvent},
                               {L"PhoneEvent", &ScenarioPass::phoneEvent},
                               {L"AuditEvent", &ScenarioPass::auditEvent}};

// A state machine over the lines: a header sets `section_`, and each key=value line goes to that
// section's handler. The first refusal is kept in `error_` and ends the reading. What depends on
// several sections waits for Check, which needs the line numbers remembered on the way to say
// where the trouble is.
class Reader {
 public:
  // Keeps a copy of the path but only a reference to the scenario, which must outlive the reader.
  Reader(const std::wstring& path, Scenario& scenario) : path_(path), scenario_(scenario) {}

  bool Read(std::wstring& error) {
    std::wstring text;
    if (!ReadTextFile(path_, text)) {
      error = path_ + L": cannot read the scenario file (" + SystemMessage(::GetLastError()) + L")";
      return false;
    }
    // Starts from the defaults, so nothing of an earlier scenario survives. An unreadable file
    // returns before this and leaves the caller's scenario alone; a later refusal leaves it partly
    // filled.
    scenario_ = Scenario{};
    scenario_.file = path_;
    for (const Line& line : SplitLines(text)) {
      if (!ReadLine(line)) break;
    }
    // Skipped after a refused line, since an incomplete scenario would only yield follow-on errors
    // and replace the first message.
    if (error_.empty()) Check();
    error = error_;
    return error_.empty();
  }

 private:
  enum class Section { kNone, kScenario, kDebug, kPass, kDevice };

  // Line 0 for what concerns the whole file.
  bool Fail(int line, const std::wstring& what) {
    // Each call replaces the message before it, so callers return at once after a failure; the
    // constant false lets them do so in one statement.
    error_ = path_ + (line > 0 ? L":" + std::to_wstring(line) : std::wstring()) + L": " + what;
    return false;
  }

  bool ReadLine(const Line& line) {
    const std::wstring& text = line.text;
    // Comments are recognised only at the start of a line; a ";" or "#" further on belongs to the
    // value.
    if (text.empty() || text[0] == L';' || text[0] == L'#') return true;
    if (text[0] == L'[') {
      // Also refuses a lone "[", whose last character is the bracket itself, so the text has at
      // least two characters when the name is cut out.
      if (text.back() != L']') return Fail(line.number, L"a section header needs its closing ']'");
      return OpenSection(line.number, Trim(text.substr(1, text.size() - 2)));
    }
    // Splits at the first "=", so a value may contain more of them.
    const std::size_t equals = text.find(L'=');
    if (equals == std::wstring::npos) return Fail(line.number, L"expected key=value, found \"" + text + L"\"");
    const std::wstring key = Trim(text.substr(0, equals));
    const std::wstring value = Trim(text.substr(equals + 1));
    if (key.empty()) return Fail(line.number, L"a line without a key");
    switch (section_) {
      case Section::kNone:
        return Fail(line.number, L"key \"" + key + L"\" comes before any section");
      case Section::kScenario:
        return ScenarioKey(line.number, key, value);
      case Section::kDebug:
        return DebugKey(line.number, key, value);
      case Section::kPass:
        return PassKey(line.number, key, value);
      case Section::kDevice:
        return DeviceKey(line.number, key, value);
    }
    return true;
  }

  // Makes the named section the one that later keys go to. Scenario and Debug may be opened again
  // and carry on where they were; passes must come in order, and a device may be described only
  // once.
  bool OpenSection(int line, const std::wstring& name) {
    if (SameText(name, L"Scenario")) {
      section_ = Section::kScenario;
    } else if (SameText(name, L"Debug")) {
      section_ = Section::kDebug;
    } else if (StartsWithText(name, L"Pass.")) {
      int number = 0;
      if (!ParseInteger(name.substr(5), number) || number < 1) {
        return Fail(line, L"section [" + name + L"]: a pass is numbered from 1");
      }
      // After [Pass.1] and [Pass.2] only [Pass.3] is accepted. So pass N sits at index N - 1 of
      // the list, as Scenario::pass expects.
      if (number != static_cast<int>(scenario_.passList.size()) + 1) {
        return Fail(line, L"section [" + name + L"]: expected [Pass." +
                              std::to_wstring(scenario_.passList.size() + 1) + L"] next");
      }
      // A new pass starts with the defaults of ScenarioPass; keys its section leaves out keep
      // them, and nothing is inherited from the pass before.
      scenario_.passList.emplace_back();
      scenario_.passList.back().number = number;
      section_ = Section::kPass;
    } else if (StartsWithText(name, L"Device.") && name.size() > 7) {
      const std::wstring device = name.substr(7);
      // Device names are compared exactly, case included, here and when Check looks up the names a
      // pass lists.
      if (scenario_.devices.count(device) != 0) return Fail(line, L"device [" + name + L"] described twice");
      scenario_.devices[device].name = device;
      // Remembered because a missing "Drives" key has no line of its own to point at.
      deviceLine_[device] = line;
      device_ = device;
      section_ = Section::kDevice;
    } else {
      return Fail(line, L"unknown section [" + name + L"] (known: Scenario, Debug, Pass.N, Device.NAME)");
    }
    sectionName_ = name;
    return true;
  }

  // The default for `low` is the lowest number ParseInteger can give, so without an explicit bound
  // none is refused as too small.
  bool Number(int line, const std::wstring& key, const std::wstring& value, int& out, int low = -0x7FFFFFFF) {
    if (!ParseInteger(value, out)) {
      return Fail(line, L"key \"" + key + L"\" in [" + sectionName_ + L"]: \"" + value + L"\" is not a number");
    }
    if (out < low) {
      return Fail(line, L"key \"" + key + L"\" in [" + sectionName_ + L"]: " + value + L" is below " +
                            std::to_wstring(low));
    }
    return true;
  }

  bool Flag(int line, const std::wstring& key, const std::wstring& value, bool& out) {
    int n = 0;
    if (!Number(line, key, value, n)) return false;
    // Any number but 0 switches the flag on, -1 included; words such as "yes" were refused as no
    // number.
    out = n != 0;
    return true;
  }

  bool Unknown(int line, const std::wstring& key, const wchar_t* known) {
    return Fail(line, L"unknown key \"" + key + L"\" in [" + sectionName_ + L"] (known: " + known + L")");
  }

  // A key given twice takes its last value, as each one simply overwrites the field.
  bool ScenarioKey(int line, const std::wstring& key, const std::wstring& value) {
    if (SameText(key, L"Title")) {
      scenario_.title = value;
    } else if (SameText(key, L"Passes")) {
      // May exceed the number of pass sections, which then repeat; below 1 there would be nothing
      // to run.
      return Number(line, key, value, scenario_.passes, 1);
    } else if (SameText(key, L"Module")) {
      if (!SameText(value, L"shipped") && !SameText(value, L"simulated")) {
        return Fail(line, L"key \"Module\" in [Scenario]: \"" + value + L"\" is neither shipped nor simulated");
      }
      // Stored in one of two fixed spellings, whatever the file used.
      scenario_.module = SameText(value, L"shipped") ? L"shipped" : L"simulated";
    } else if (SameText(key, L"WakeEvent")) {
      return Flag(line, key, value, scenario_.wakeEvent);
    } else if (SameText(key, L"WakeAfterMs")) {
      return Number(line, key, value, scenario_.wakeAfterMs, 0);
    } else if (SameText(key, L"WakeOnKey")) {
      return Flag(line, key, value, scenario_.wakeOnKey);
    } else if (SameText(key, L"PassTimeoutMs")) {
      return Number(line, key, value, scenario_.passTimeoutMs, 1000);
    } else if (SameText(key, L"TempPath")) {
      scenario_.tempPath = value;
    } else if (SameText(key, L"ArrivalAudit")) {
      int n = 0;
      // The number is parsed only to refuse typing errors. The text itself is stored, because it
      // is written out again and an empty one means that the key is left out.
      if (!value.empty() && !Number(line, key, value, n)) return false;
      scenario_.arrivalAudit = value;
    } else if (SameText(key, L"User")) {
      scenario_.user = value;
    } else if (SameText(key, L"Clock")) {
      if (!ParseClock(value, scenario_.clockSeconds)) {
        return Fail(line, L"key \"Clock\" in [Scenario]: \"" + value +
                              L"\" is not a date and time of the form 2040-02-29 12:00:00 (from 1970 on)");
      }
      scenario_.clockFixed = true;
      scenario_.clockText = value;
      // Whether a clock is allowed depends on "Module", which may come later in the file, so Check
      // decides and needs this line for its message.
      clockLine_ = line;
    } else {
      return Unknown(line, key,
                     L"Title, Passes, Module, WakeEvent, WakeAfterMs, WakeOnKey, PassTimeoutMs, TempPath, ArrivalAudit, "
                     L"User, Clock");
    }
    return true;
  }

  // The key is a category name of the scenario's own choosing, so no key is unknown here; only the
  // value is checked.
  bool DebugKey(int line, const std::wstring& key, const std::wstring& value) {
    int n = 0;
    if (!Number(line, key, value, n)) return false;
    scenario_.debugSwitches[key] = n;
    return true;
  }

  // Policy values are written as they stand; they must be numbers so that a
  // typing error does not pass for a policy the module reads as 0.
  bool PolicyValue(int line, const std::wstring& key, const std::wstring& value, std::wstring& out) {
    int n = 0;
    if (!value.empty() && !Number(line, key, value, n)) return false;
    out = value;
    return true;
  }

  bool PassKey(int line, const std::wstring& key, const std::wstring& value) {
    // The list cannot be empty here: `section_` becomes kPass only after OpenSection has added a
    // pass.
    ScenarioPass& pass = scenario_.passList.back();
    for (const auto& policy : kPolicyKeys) {
      if (SameText(key, policy.name)) return PolicyValue(line, key, value, pass.*policy.field);
    }
    for (const auto& flag : kPassFlags) {
      if (SameText(key, flag.name)) return Flag(line, key, value, pass.*flag.field);
    }
    if (SameText(key, L"Type")) {
      pass.type = value;
    } else if (SameText(key, L"Devices")) {
      // The names are not looked up yet, since the device sections may follow the passes in the
      // file; Check does that.
      pass.devices = SplitList(value);
      devicesLine_[pass.number] = line;
    } else {
      std::wstring known = L"Type, Devices";
      for (const auto& policy : kPolicyKeys) known += std::wstring(L", ") + policy.name;
      for (const auto& flag : kPassFlags) known += std::wstring(L", ") + flag.name;
      return Unknown(line, key, known.c_str());
    }
    return true;
  }

  bool DeviceKey(int line, const std::wstring& key, const std::wstring& value) {
    // OpenSection has already made this entry, so the lookup finds it rather than adding one.
    ScenarioDevice& device = scenario_.devices[device_];
    if (SameText(key, L"Drives")) {
      // A second "Drives" line replaces the first instead of adding to it.
      device.drives.clear();
      for (const std::wstring& letter : SplitList(value)) {
        // An empty list entry becomes "?", which is no letter and gets refused like any other
        // wrong one. Lower case is accepted and stored as upper case.
        const wchar_t c = static_cast<wchar_t>(std::towupper(letter.empty() ? L'?' : letter[0]));
        if (letter.size() != 1 || c < L'A' || c > L'Z') {
          return Fail(line, L"key \"Drives\" in [" + sectionName_ + L"]: \"" + letter + L"\" is not a drive letter");
        }
        device.drives += c;
      }
    } else if (SameText(key, L"InstanceId")) {
      if (!Unquote(value, device.instanceId)) {
        return Fail(line, L"key \"InstanceId\" in [" + sectionName_ + L"]: a quoted ID needs its closing '\"'");
      }
    } else if (SameText(key, L"Kind")) {
      const KindName* kind = nullptr;
      for (const KindName& known : kKinds) {
        if (SameText(value, known.name)) kind = &known;
      }
      if (kind == nullptr) {
        return Fail(line, L"key \"Kind\" in [" + sectionName_ + L"]: \"" + value +
                              L"\" is none of removable, cdrom, fixed, network, ramdisk, unknown, noroot");
      }
      device.kind = kind->kind;
    } else if (SameText(key, L"Fail")) {
      return FailKey(line, value, device);
    } else if (SameText(key, L"VolumeNumber") || SameText(key, L"DiskNumber")) {
      // Both keys share one parser and message; the reference picks the field to fill, which keeps
      // its default if the text is refused.
      DWORD& number = SameText(key, L"VolumeNumber") ? device.volumeNumber : device.diskNumber;
      if (!ParseDeviceNumber(value, number)) {
        return Fail(line, L"key \"" + key + L"\" in [" + sectionName_ + L"]: \"" + value +
                              L"\" is not a device number (0 to 0xFFFFFFFF, decimal or 0x hexadecimal; not 0xFFFFFFFE)");
      }
    } else if (SameText(key, L"Plugged") || SameText(key, L"Pulled")) {
      int& ms = SameText(key, L"Plugged") ? device.pluggedMs : device.pulledMs;
      // 0 is allowed and means the very moment of the hand-over. The kNotTimed default applies
      // only when the key is absent.
      if (!ParseInteger(value, ms) || ms < 0 || ms > kLatestTimedMs) {
        return Fail(line, L"key \"" + key + L"\" in [" + sectionName_ + L"]: \"" + value +
                              L"\" is not a time from 0 to " + std::to_wstring(kLatestTimedMs) +
                              L" ms after the pass's devices are plugged in");
      }
      // Shared by both keys, so a message about their distance points to whichever came last.
      timedLine_[device_] = line;
    } else if (SameText(key, L"Interfaces")) {
      int n = 0;
      // 0 is a valid choice: such a disk has no interface to answer its number, so TracedParentId
      // never matches it.
      if (!ParseInteger(value, n) || n < 0 || n > 8) {
        return Fail(line, L"key \"Interfaces\" in [" + sectionName_ + L"]: \"" + value +
                              L"\" is not a number of interfaces from 0 to 8");
      }
      device.interfaces = n;
    } else {
      return Unknown(line, key, L"Drives, InstanceId, Kind, Fail, VolumeNumber, DiskNumber, Interfaces, Plugged, Pulled");
    }
    return true;
  }

  // "Step", "Step:error", "Step:crash" or "Step:block".
  bool FailKey(int line, const std::wstring& value, ScenarioDevice& device) {
    const std::size_t colon = value.find(L':');
    // Without a colon the length is npos, and substr then gives the whole value.
    const std::wstring stepName = Trim(value.substr(0, colon));
    const DeviceStepName* step = FindDeviceStep(stepName);
    if (step == nullptr) {
      std::wstring known;
      for (const DeviceStepName& entry : kDeviceSteps) known += (known.empty() ? L"" : L", ") + std::wstring(entry.name);
      return Fail(line, L"key \"Fail\" in [" + sectionName_ + L"]: \"" + stepName +
                            L"\" is no step of the device path (known: " + known + L")");
    }
    // Sets the complete meaning of a plain "Step" first: an error with the step's own default
    // code. What follows the colon only overrides part of this, so crash and block keep that
    // default in `failError`.
    device.failStep = step->step;
    device.failAction = FaultAction::kError;
    device.failError = step->defaultError;
    if (colon == std::wstring::npos) return true;
    const std::wstring how = Trim(value.substr(colon + 1));
    if (SameText(how, L"crash")) {
      device.failAction = FaultAction::kCrash;
    } else if (SameText(how, L"block")) {
      // Anything that is neither word must be a number, which replaces the default error: "Step:5"
      // sets 5, "Step:0x1F" sets 31.
      device.failAction = FaultAction::kBlock;
    } else if (!ParseDeviceNumber(how, device.failError)) {
      return Fail(line, L"key \"Fail\" in [" + sectionName_ + L"]: \"" + how +
                            L"\" after the step is neither an error number nor crash nor block");
    }
    return true;
  }

  // Tests what no single line can show, after the whole file is read, so that sections may refer
  // to ones further down. It stops at the first problem, which Read then finds in `error_`.
  void Check() {
    // Scenario::pass takes the pass number modulo the list's size, so an empty list would make it
    // divide by zero.
    if (scenario_.passList.empty()) {
      Fail(0, L"no [Pass.1] section: a scenario needs at least one pass");
      return;
    }
    for (const auto& [name, device] : scenario_.devices) {
      if (device.drives.empty()) {
        Fail(deviceLine_[name], L"[Device." + name + L"] has no key \"Drives\"");
        return;
      }
      // A device without "Plugged" is there from the hand-over, so its stay counts from 0. With
      // Plugged=1000, Pulled=1400 is refused (below 1500) and Pulled=1500 accepted; without
      // "Plugged", Pulled=500 is the earliest.
      const int from = device.pluggedMs == kNotTimed ? 0 : device.pluggedMs;
      if (device.pulledMs != kNotTimed && device.pulledMs < from + kShortestStayMs) {
        Fail(timedLine_[name], L"[Device." + name + L"]: \"Pulled\" must come at least " +
                                   std::to_wstring(kShortestStayMs) +
                                   L" ms after it is plugged in (the drive watcher looks every 250 ms)");
        return;
      }
    }
    // "shipped" is also the default, so a scenario with a clock has to name its module.
    if (scenario_.clockFixed && SameText(scenario_.module, L"shipped")) {
      Fail(clockLine_, L"key \"Clock\" in [Scenario]: the clock is the simulated module's; it needs Module=simulated");
      return;
    }
    for (const ScenarioPass& pass : scenario_.passList) {
      // Made anew for each pass: two devices may use the same letter as long as no pass plugs in
      // both.
      std::set<wchar_t> letters = {L'C'};  // the system drive is always there
      for (const std::wstring& name : pass.devices) {
        const auto found = scenario_.devices.find(name);
        if (found == scenario_.devices.end()) {
          Fail(devicesLine_[pass.number], L"key \"Devices\" in [Pass." + std::to_wstring(pass.number) +
                                               L"]: no section [Device." + name + L"]");
          return;
        }
        for (wchar_t letter : found->second.drives) {
          // Insertion fails for a letter already in the set, which catches two devices sharing it,
          // a device listed twice in the pass, a letter repeated within one device, and drive C.
          if (!letters.insert(letter).second) {
            Fail(devicesLine_[pass.number], L"key \"Devices\" in [Pass." + std::to_wstring(pass.number) +
                                                 L"]: drive " + std::wstring(1, letter) + L": is taken twice");
            return;
          }
        }
      }
      // Comes after the name and letter checks, so a pass with several problems reports those
      // first.
      if (!pass.devices.empty() && SameText(scenario_.module, L"shipped")) {
        Fail(devicesLine_[pass.number], L"key \"Devices\" in [Pass." + std::to_wstring(pass.number) +
                                             L"]: devices need Module=simulated in [Scenario]");
        return;
      }
    }
  }

  const std::wstring path_;
  Scenario& scenario_;
  int clockLine_ = 0;
  Section section_ = Section::kNone;
  std::wstring sectionName_;
  std::wstring device_;
  // Keyed by pass number; the two maps below are keyed by device name. All three serve only the
  // messages of Check.
  std::map<int, int> devicesLine_;
  std::map<std::wstring, int> deviceLine_;
  std::map<std::wstring, int> timedLine_;
  std::wstring error_;
};

}  // namespace

bool ReadScenario(const std::wstring& path, Scenario& scenario, std::wstring& error) {
  // Strings and containers may throw while the file is read; turning that into an ordinary refusal
  // leaves callers with a single way of failing to handle.
  try {
    return Reader(path, scenario).Read(error);
  } catch (const std::exception&) {
    error = path + L": out of memory while reading the scenario";
    return false;
  }
}

}  // namespace zr::tools
