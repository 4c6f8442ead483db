// The scenario reader: the shipped scenarios read as their comments say, and
// every kind of bad input is refused with the file, the line and the key.
#include <gtest/gtest.h>

#include "tools/Scenario.h"
#include "ToolTestFolder.h"

namespace {

using namespace zr::tools;
using zr::tools::test::ToolTestFolder;

// The path starts from the folder of the test program, not from the current directory, so the
// tests find the scenarios wherever they are started; the build has to place the scenarios folder
// next to the program.
std::wstring Shipped(const wchar_t* name) { return ExecutableFolder() + L"\\scenarios\\" + name; }

// Used for the text after a failed check: the test framework prints narrow streams, so the wide
// message goes out as UTF-8, with Chinese text and paths intact.
std::string Narrow(const std::wstring& text) { return ToUtf8(text); }

TEST(ScenarioReader, ReadsTheDeviceScenario) {
  Scenario scenario;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(Shipped(L"devices.ini"), scenario, error)) << Narrow(error);
  EXPECT_EQ(scenario.module, L"simulated");
  EXPECT_EQ(scenario.passes, 3);
  EXPECT_EQ(scenario.user, L"zhangsan");
  EXPECT_EQ(scenario.tempPath, L"Temp");
  // The size is checked first and ends the test if it is wrong, because pass() goes round to an
  // earlier section when asked for a number beyond the last one. With fewer sections, pass(3)
  // would still answer, and the checks below would compare the wrong pass.
  ASSERT_EQ(scenario.passList.size(), 3u);
  EXPECT_EQ(scenario.pass(1).devCtrl, L"3");
  EXPECT_EQ(scenario.pass(2).devices, (std::vector<std::wstring>{L"kingston", L"sandisk", L"reader"}));
  EXPECT_EQ(scenario.pass(3).devices, (std::vector<std::wstring>{L"kingston", L"reader"}));
  // One device may own several drive letters, kept as one string without separators: G and H here
  // are the two slots of the same reader.
  EXPECT_EQ(scenario.devices.at(L"reader").drives, L"GH");
  EXPECT_EQ(scenario.devices.at(L"sandisk").instanceId, L"USB\\VID_0781&PID_5581\\6&2F1C0A&0&2");
  EXPECT_EQ(scenario.debugSwitches.at(L"Debug"), 1);
  // No scan at device control 3; two sticks, the card reader not on USB; one stick.
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(1)), 0);
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(2)), 2);
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(3)), 1);
}

TEST(ScenarioReader, ReadsEveryShippedScenario) {
  // A check that does not pass lets the loop go on, so one run names every scenario file that
  // cannot be read. The scenario and the error are new in each round, so nothing read from one
  // file can hide a gap in the next.
  for (const wchar_t* name : {L"default.ini", L"refusals.ini", L"devices.ini", L"failures.ini", L"numbers.ini",
                              L"drivetypes.ini", L"ids.ini", L"clock.ini", L"crash.ini", L"hang.ini",
                              L"watcher.ini"}) {
    Scenario scenario;
    std::wstring error;
    EXPECT_TRUE(ReadScenario(Shipped(name), scenario, error)) << Narrow(error);
  }
}

TEST(ScenarioReader, ReadsTheWatcherScenario) {
  Scenario scenario;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(Shipped(L"watcher.ini"), scenario, error)) << Narrow(error);
  const ScenarioDevice& visitor = scenario.devices.at(L"visitor");
  EXPECT_EQ(visitor.pluggedMs, 500);
  EXPECT_EQ(visitor.pulledMs, 2000);
  EXPECT_EQ(scenario.devices.at(L"kingston").pluggedMs, kNotTimed);
  // The scans: the Kingston stick in pass 1, no scan at DevCtrl 3, the
  // Kingston stick alone in pass 3 (the visitor was pulled before it).
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(1)), 1);
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(2)), 0);
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(3)), 1);
  // The watcher: nothing before the first pass has read the policy, the
  // visitor after pass 1 (DevCtrl 4), its line only after pass 2 (DevCtrl 3).
  EXPECT_EQ(ExpectedArrivalAlerts(scenario, 1), 0);
  // The second argument is the pass that follows the wait, not the one before it. With 2 the wait
  // between passes 1 and 2 is counted, under the policy that pass 1 read; with 1 no policy has
  // been read yet, so the answer is 0.
  EXPECT_EQ(ExpectedArrivalAlerts(scenario, 2), 1);
  EXPECT_EQ(ExpectedArrivalAlerts(scenario, 3), 0);
}

// The watcher's records in the wait before pass 2, worked out as the watcher
// traces new letters, for small machines.
TEST(ScenarioReader, ExpectedArrivalAlertsFollowTheWatcher) {
  // The head says nothing about ArrivalAudit, and the cases built on it still expect records from
  // the watcher, so auditing arrivals is the default. The case that turns it off has to write its
  // own [Scenario] section in place of this one.
  const std::string head = "[Scenario]\nModule=simulated\n";
  // No devices are listed, so whatever pass 2 names is new in the wait before it, and DevCtrl=4 is
  // the policy under which the watcher records an arrival.
  const std::string pass1 = "[Pass.1]\nDevCtrl=4\n";
  // Each case is a whole scenario text with two expectations, since the watcher and the scan can
  // disagree about the same machine. In one case both sticks arrive at 500 ms and b is pulled at
  // 1000 ms: the watcher records 2, but the scan of pass 2 finds only a and records 1.
  struct Case {
    const char* what;
    std::string text;
    int watcher;
    int scan;  // of pass 2
  };
  // Pass 2 gives no DevCtrl in these texts, yet its scan is expected to find sticks, so the
  // default value must be one that scans. The watcher's zeros after DevCtrl=3 or PolicyFile=0
  // therefore come from pass 1 alone, while the scan of pass 2 still gives 1.
  const Case cases[] = {
      {"a stick new at the hand-over", head + pass1 + "[Pass.2]\nDevices=a\n[Device.a]\nDrives=E\nInstanceId=USB\\VID_1&PID_1\\A\n", 1,
       1},
      {"a stick that was there before", head + "[Pass.1]\nDevCtrl=4\nDevices=a\n[Pass.2]\nDevices=a\n[Device.a]\nDrives=E\n"
                                               "InstanceId=USB\\VID_1&PID_1\\A\n",
       0, 1},
      {"two sticks plugged in together",
       head + pass1 + "[Pass.2]\nDevices=a b\n[Device.a]\nDrives=E\nInstanceId=USB\\VID_1&PID_1\\A\nPlugged=500\n"
                      "[Device.b]\nDrives=F\nInstanceId=USB\\VID_2&PID_2\\B\nPlugged=500\nPulled=1000\n",
       2, 1},
      {"the two letters of one card reader",
       head + pass1 + "[Pass.2]\nDevices=r\n[Device.r]\nDrives=G,H\nInstanceId=USB\\VID_3&PID_3\\R\nPlugged=100\n", 1, 1},
      {"a stick that is not on USB", head + pass1 + "[Pass.2]\nDevices=a\n[Device.a]\nDrives=E\nInstanceId=PCI\\VEN_1\\A\n", 0,
       0},
      {"a fixed drive", head + pass1 + "[Pass.2]\nDevices=a\n[Device.a]\nDrives=E\nInstanceId=USB\\VID_1&PID_1\\A\nKind=fixed\n", 0,
       0},
      {"a stick whose volume cannot be opened",
       head + pass1 + "[Pass.2]\nDevices=a\n[Device.a]\nDrives=E\nInstanceId=USB\\VID_1&PID_1\\A\nFail=VolumeOpen\n", 0, 0},
      // The reader's interface cannot be opened, which ends every
      // identification; once it is pulled, the stick's next try succeeds.
      {"a stick tried again once another device is pulled",
       head + pass1 + "[Pass.2]\nDevices=a l\n[Device.a]\nDrives=E\nInstanceId=USB\\VID_1&PID_1\\A\n"
                      "[Device.l]\nDrives=L\nInstanceId=USB\\VID_9&PID_9\\L\nFail=InterfaceOpen\nPulled=1000\n",
       1, 1},
      {"after a pass with DevCtrl 3", head + "[Pass.1]\nDevCtrl=3\n[Pass.2]\nDevices=a\n[Device.a]\nDrives=E\n"
                                             "InstanceId=USB\\VID_1&PID_1\\A\n",
       0, 1},
      {"after a pass without a policy file", head + "[Pass.1]\nPolicyFile=0\n[Pass.2]\nDevices=a\n[Device.a]\nDrives=E\n"
                                                    "InstanceId=USB\\VID_1&PID_1\\A\n",
       0, 1},
      {"with ArrivalAudit=0", "[Scenario]\nModule=simulated\nArrivalAudit=0\n" + pass1 +
                                  "[Pass.2]\nDevices=a\n[Device.a]\nDrives=E\nInstanceId=USB\\VID_1&PID_1\\A\n",
       0, 1},
  };
  ToolTestFolder folder;
  for (const Case& c : cases) {
    // All cases run through the same checks below, so only this trace tells which one a failure
    // belongs to.
    SCOPED_TRACE(c.what);
    Scenario scenario;
    std::wstring error;
    // Every case writes the same file name and reads it back at once, so a write must replace the
    // earlier text completely. A text that is refused ends the whole test, not just its own case.
    ASSERT_TRUE(ReadScenario(folder.write(L"arrivals.ini", c.text), scenario, error)) << Narrow(error);
    EXPECT_EQ(ExpectedArrivalAlerts(scenario, 2), c.watcher);
    EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(2)), c.scan);
  }
}

TEST(ScenarioReader, PassSectionsRepeatBeyondTheirNumber) {
  Scenario scenario;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(Shipped(L"default.ini"), scenario, error)) << Narrow(error);
  // Comparing addresses shows that the very same section is handed out, not merely an equal one;
  // pass() must therefore return a reference into the scenario. With three sections, pass 4 goes
  // back to 1 and pass 6 to 3, that is (n - 1) % 3 + 1.
  EXPECT_EQ(&scenario.pass(4), &scenario.pass(1));
  EXPECT_EQ(&scenario.pass(6), &scenario.pass(3));
}

TEST(ScenarioReader, DefaultsForWhatAPassLeavesOut) {
  ToolTestFolder folder;
  // There is no [Scenario] section at all, so the general settings must come from defaults.
  // "Enable=" is there with nothing after it, which must be kept as an empty value, while Type is
  // not written and must become "online".
  const std::wstring file = folder.write(L"small.ini", "[Pass.1]\r\nDevCtrl=4\r\nEnable=\r\n");
  Scenario scenario;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(file, scenario, error)) << Narrow(error);
  EXPECT_EQ(scenario.module, L"shipped");
  EXPECT_TRUE(scenario.wakeEvent);
  const ScenarioPass& pass = scenario.pass(1);
  EXPECT_EQ(pass.type, L"online");
  EXPECT_EQ(pass.enable, L"");  // left out of the policy file
  EXPECT_EQ(pass.devCtrl, L"4");
  EXPECT_TRUE(pass.policyFile && pass.usbEvent && pass.phoneEvent && pass.auditEvent);
}

TEST(ScenarioReader, ReadsUtf16AndCaseBlindNames) {
  ToolTestFolder folder;
  // The byte order mark comes first, and the section and key names are in lower case on purpose.
  // The hex escape ends at the bracket only because a bracket is no hex digit; a letter from a to
  // f in its place would be taken into the escape.
  const std::wstring text = L"\xFEFF[scenario]\r\npasses=2\r\nuser=张三\r\n[pass.1]\r\nusbevent=0\r\n";
  // The length is passed along because UTF-16 text is full of zero bytes: the bracket alone is 5B
  // 00, and a string built from the pointer only would end there. A wchar_t has two bytes on
  // Windows, so these are the bytes of a UTF-16 little-endian file.
  const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  Scenario scenario;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(folder.write(L"wide.ini", bytes), scenario, error)) << Narrow(error);
  EXPECT_EQ(scenario.passes, 2);
  EXPECT_EQ(scenario.user, L"张三");
  EXPECT_FALSE(scenario.pass(1).usbEvent);
}

// One refused text with what its message must hold. The line marker stays null where no single
// line is at fault, as when the file has no pass section.
struct BadScenario {
  const char* name;
  const char* text;
  const wchar_t* line;  // ":N:" expected in the message, or null
  const wchar_t* says;  // a part of the message
};

const BadScenario kBadScenarios[] = {
    {"unknown key", "[Scenario]\nPasses=2\nPasess=3\n[Pass.1]\n", L":3:", L"unknown key \"Pasess\" in [Scenario]"},
    {"not a number", "[Scenario]\nWakeAfterMs=soon\n[Pass.1]\n", L":2:", L"\"soon\" is not a number"},
    {"policy value not a number", "[Pass.1]\nDevCtrl=4x\n", L":2:", L"key \"DevCtrl\" in [Pass.1]"},
    {"unknown section", "[Pass.1]\n[Devices]\n", L":2:", L"unknown section [Devices]"},
    {"key before any section", "Passes=2\n[Pass.1]\n", L":1:", L"key \"Passes\" comes before any section"},
    {"pass numbers skip", "[Pass.1]\n[Pass.3]\n", L":2:", L"expected [Pass.2] next"},
    {"no pass at all", "[Scenario]\nPasses=2\n", nullptr, L"no [Pass.1] section"},
    {"zero passes", "[Scenario]\nPasses=0\n[Pass.1]\n", L":2:", L"0 is below 1"},
    {"undescribed device", "[Scenario]\nModule=simulated\n[Pass.1]\nDevices=stick\n", L":4:",
     L"no section [Device.stick]"},
    {"devices with the shipped module", "[Pass.1]\nDevices=stick\n[Device.stick]\nDrives=E\n", L":2:",
     L"devices need Module=simulated"},
    {"drive letter taken twice", "[Scenario]\nModule=simulated\n[Pass.1]\nDevices=a b\n[Device.a]\nDrives=E\n"
                                 "[Device.b]\nDrives=E\n",
     L":4:", L"drive E: is taken twice"},
    {"bad drive letter", "[Pass.1]\n[Device.a]\nDrives=EF\n", L":3:", L"\"EF\" is not a drive letter"},
    {"device without drives", "[Pass.1]\n[Device.a]\nInstanceId=USB\\VID_1\n", L":2:", L"has no key \"Drives\""},
    {"unknown kind", "[Pass.1]\n[Device.a]\nDrives=E\nKind=floppy\n", L":4:", L"none of removable, cdrom, fixed"},
    {"unknown module", "[Scenario]\nModule=fake\n[Pass.1]\n", L":2:", L"neither shipped nor simulated"},
    {"line without =", "[Pass.1]\nDevCtrl 4\n", L":2:", L"expected key=value"},
    {"unknown device step", "[Pass.1]\n[Device.a]\nDrives=E\nFail=Eject:5\n", L":4:",
     L"\"Eject\" is no step of the device path (known: DriveList, VolumeOpen, DeviceNumber"},
    {"device step with a bad error", "[Pass.1]\n[Device.a]\nDrives=E\nFail=Parent:often\n", L":4:",
     L"\"often\" after the step is neither an error number nor crash nor block"},
    {"device step error too large", "[Pass.1]\n[Device.a]\nDrives=E\nFail=VolumeOpen:0x100000000\n", L":4:",
     L"neither an error number"},
    {"volume number not a number", "[Pass.1]\n[Device.a]\nDrives=E\nVolumeNumber=-1\n", L":4:",
     L"key \"VolumeNumber\" in [Device.a]: \"-1\" is not a device number"},
    {"disk number out of range", "[Pass.1]\n[Device.a]\nDrives=E\nDiskNumber=4294967296\n", L":4:",
     L"key \"DiskNumber\" in [Device.a]"},
    {"too many interfaces", "[Pass.1]\n[Device.a]\nDrives=E\nInterfaces=9\n", L":4:",
     L"not a number of interfaces from 0 to 8"},
    {"unknown drive type", "[Pass.1]\n[Device.a]\nDrives=E\nKind=tape\n", L":4:",
     L"none of removable, cdrom, fixed, network, ramdisk, unknown, noroot"},
    {"quoted ID without its closing quote", "[Pass.1]\n[Device.a]\nDrives=E\nInstanceId=\"USB\\VID_1 \n", L":4:",
     L"a quoted ID needs its closing"},
    {"clock of another form", "[Scenario]\nModule=simulated\nClock=2040-02-29T12:00:00\n[Pass.1]\n", L":3:",
     L"key \"Clock\" in [Scenario]: \"2040-02-29T12:00:00\" is not a date and time"},
    {"clock on a day that does not exist", "[Scenario]\nModule=simulated\nClock=2041-02-29 12:00:00\n[Pass.1]\n",
     L":3:", L"is not a date and time"},
    {"clock at hour 24", "[Scenario]\nModule=simulated\nClock=2040-03-01 24:00:00\n[Pass.1]\n", L":3:",
     L"is not a date and time"},
    {"clock with the shipped module", "[Scenario]\nClock=2040-02-29 12:00:00\n[Pass.1]\n", L":2:",
     L"it needs Module=simulated"},
    {"plugged in at no time", "[Pass.1]\n[Device.a]\nDrives=E\nPlugged=soon\n", L":4:",
     L"key \"Plugged\" in [Device.a]: \"soon\" is not a time from 0 to 3000 ms"},
    {"pulled after the wait", "[Pass.1]\n[Device.a]\nDrives=E\nPulled=3001\n", L":4:", L"is not a time from 0 to 3000"},
    {"pulled too soon after it is plugged in", "[Pass.1]\n[Device.a]\nDrives=E\nPlugged=1000\nPulled=1400\n", L":5:",
     L"\"Pulled\" must come at least 500 ms after it is plugged in"},
    {"a switch that is not a number", "[Scenario]\nArrivalAudit=on\n[Pass.1]\n", L":2:",
     L"key \"ArrivalAudit\" in [Scenario]: \"on\" is not a number"},
};

// The fixture holds nothing; it ties the test to its parameter type, so that each row of the table
// runs as a test of its own.
class ScenarioRefusal : public ::testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioRefusal, NamesFileLineAndKey) {
  ToolTestFolder folder;
  const std::wstring file = folder.write(L"bad.ini", GetParam().text);
  Scenario scenario;
  std::wstring error;
  ASSERT_FALSE(ReadScenario(file, scenario, error));
  // Searching backwards from position 0 can match at the very start only, so this asks that the
  // message begins with the full path of the file.
  EXPECT_EQ(error.rfind(file, 0), 0u) << Narrow(error);
  if (GetParam().line) {
    // The marker has to follow the path directly, as in "bad.ini:3:"; the same digits further on
    // in the message do not count.
    EXPECT_EQ(error.compare(file.size(), std::wcslen(GetParam().line), GetParam().line), 0) << Narrow(error);
  }
  EXPECT_NE(error.find(GetParam().says), std::wstring::npos) << Narrow(error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScenarioRefusal, ::testing::ValuesIn(kBadScenarios),
                         [](const auto& info) {
                           // The framework accepts only letters, digits and underscores in these
                           // names, so the rest is replaced: "line without =" becomes
                           // "line_without__". Two rows must not become equal this way, since the
                           // names have to be unique. The cast is needed because isalnum is
                           // undefined for negative char values.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The device-path keys as the shipped scenarios give them, and what each
// pass should then give.
TEST(ScenarioReader, ReadsFailingStepsNumbersAndTypes) {
  Scenario failures;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(Shipped(L"failures.ini"), failures, error)) << Narrow(error);
  const ScenarioDevice& open = failures.devices.at(L"volumeopen");
  EXPECT_EQ(open.failStep, DeviceStep::kVolumeOpen);
  EXPECT_EQ(open.failAction, FaultAction::kError);
  EXPECT_EQ(open.failError, 5u);
  // The constant is a signed long in the Windows headers; the cast keeps the comparison with the
  // DWORD between unsigned values.
  EXPECT_EQ(failures.devices.at(L"devicenumber").failError, static_cast<DWORD>(ERROR_INVALID_FUNCTION))
      << "a step without an error fails with its default one";
  EXPECT_EQ(failures.devices.at(L"interfacenumber").failError, 0x1Fu);
  EXPECT_EQ(failures.devices.at(L"good").failStep, DeviceStep::kNone);
  // Steps that lose one drive; steps that end every identification; a walk
  // cut short behind the good stick; no drive list at all.
  const int files[] = {1, 0, 0, 0, 1, 0};
  // Passes count from 1 and the array from 0, hence the - 1. The six values add up to 2, the
  // number of files the simulator test expects to collect from this same scenario.
  for (int pass = 1; pass <= 6; ++pass) EXPECT_EQ(ExpectedAlerts(failures, failures.pass(pass)), files[pass - 1]) << pass;
  // A step that returns an error does not make a device faulty in this sense, although most passes
  // here lose records through one; a step that crashes does, as the crash scenario below shows.
  EXPECT_FALSE(PlaysFaultyDevice(failures));

  Scenario numbers;
  ASSERT_TRUE(ReadScenario(Shipped(L"numbers.ini"), numbers, error)) << Narrow(error);
  // This is the largest value 32 bits can hold and must pass as an ordinary number. One more,
  // 4294967296, is refused in the table above.
  EXPECT_EQ(numbers.devices.at(L"nonumber").volumeNumber, 0xFFFFFFFFu);
  EXPECT_EQ(numbers.devices.at(L"first").diskNumber, 7u);
  // Zero is a valid setting, from a range of 0 to 8, and differs from leaving the key out, which
  // gives the default number of interfaces.
  EXPECT_EQ(numbers.devices.at(L"nointerface").interfaces, 0);
  EXPECT_EQ(ExpectedAlerts(numbers, numbers.pass(1)), 2);

  Scenario types;
  ASSERT_TRUE(ReadScenario(Shipped(L"drivetypes.ini"), types, error)) << Narrow(error);
  EXPECT_EQ(types.devices.at(L"network").kind, DriveKind::kNetwork);
  EXPECT_EQ(types.devices.at(L"noroot").kind, DriveKind::kNoRoot);
  EXPECT_EQ(ExpectedAlerts(types, types.pass(1)), 1);

  Scenario crash;
  ASSERT_TRUE(ReadScenario(Shipped(L"crash.ini"), crash, error)) << Narrow(error);
  EXPECT_EQ(crash.devices.at(L"stick").failAction, FaultAction::kCrash);
  EXPECT_TRUE(PlaysFaultyDevice(crash));
  Scenario hang;
  ASSERT_TRUE(ReadScenario(Shipped(L"hang.ini"), hang, error)) << Narrow(error);
  EXPECT_EQ(hang.devices.at(L"stick").failStep, DeviceStep::kInterfaceOpen);
  EXPECT_EQ(hang.devices.at(L"stick").failAction, FaultAction::kBlock);
}

// Quoted IDs keep what stands between the quotes; the clock is read as written.
TEST(ScenarioReader, ReadsQuotedIdsAndTheClock) {
  Scenario ids;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(Shipped(L"ids.ini"), ids, error)) << Narrow(error);
  EXPECT_EQ(ids.devices.at(L"blanks").instanceId, L"  USB\\VID_0951&PID_1666\\SERIAL WITH BLANKS  ");
  EXPECT_EQ(ids.devices.at(L"linebreak").instanceId, L"USB\n\\VID_0781&PID_5581\\LINEBREAK01");
  EXPECT_EQ(ids.devices.at(L"longest").instanceId.size(), 255u);
  // The reader keeps all 300 characters and neither cuts nor refuses the ID. Its drive is lost
  // only in the expectation below, as it would be in the module.
  EXPECT_EQ(ids.devices.at(L"toolong").instanceId.size(), 300u);
  EXPECT_EQ(ExpectedAlerts(ids, ids.pass(1)), 4) << "the 300-character ID does not fit the module's buffer";

  Scenario clock;
  ASSERT_TRUE(ReadScenario(Shipped(L"clock.ini"), clock, error)) << Narrow(error);
  EXPECT_TRUE(clock.clockFixed);
  // Worked out by hand: 2040-01-01 is day 25567 after 1970-01-01 (70 * 365 + 17 leap days), and 59
  // more days lead to 29 February. 25626 * 86400 + 43200 for noon gives 2214129600.
  EXPECT_EQ(clock.clockSeconds, 2214129600LL);  // 2040-02-29 12:00:00 counted without zone rules
  EXPECT_EQ(clock.clockText, L"2040-02-29 12:00:00");

  ToolTestFolder folder;
  Scenario plain;
  // The start of 1970 gives 0 seconds, so 0 is a real time here and cannot stand for "no clock";
  // that is what the separate clockFixed is for. The ID spells its line break as {CR}{LF}, because
  // a real one would end the line in the file.
  ASSERT_TRUE(ReadScenario(folder.write(L"plain.ini", "[Scenario]\nModule=simulated\nClock=1970-01-01 00:00:00\n"
                                                      "[Pass.1]\n[Device.a]\nDrives=E\nInstanceId=\"{CR}{LF}\"\n"),
                           plain, error))
      << Narrow(error);
  EXPECT_EQ(plain.clockSeconds, 0);
  EXPECT_EQ(plain.devices.at(L"a").instanceId, L"\r\n");
}

// What the simulator hands the module survives the trip: blanks, a line
// break, a '|' and a '%' in an ID, every number and every fault.
TEST(SimulatedDeviceList, ComposedMachineReadsBackAsItWas) {
  SimulatedMachine machine;
  machine.clockFixed = true;
  machine.clockSeconds = 2214129600LL;
  SimulatedDrive drive;
  drive.letter = L'E';
  drive.driveType = DRIVE_RAMDISK;
  // Chosen to break a careless encoding: blanks at both ends, the '|' that separates the fields, a
  // real line break, and the three characters %0A, which must come back as they are and not turn
  // into a line break.
  drive.parentInstanceId = L" USB\\VID_1|2%0A\r\n ";
  drive.diskNumber = 7;
  drive.volumeNumber = 0xFFFFFFFF;
  drive.interfaces = 0;
  drive.failStep = DeviceStep::kInstanceId;
  drive.failAction = FaultAction::kBlock;
  drive.failError = 0x25;
  drive.pluggedMs = 0;
  drive.pulledMs = 2999;
  // The second drive keeps its defaults apart from the letter, which shows that untouched fields
  // survive the trip as well and that one drive's values do not leak into the next.
  machine.drives = {drive, SimulatedDrive{}};
  machine.drives[1].letter = L'F';
  SimulatedMachine back;
  ASSERT_TRUE(ParseDeviceList(ComposeDeviceList(machine), back));
  EXPECT_TRUE(back.clockFixed);
  EXPECT_EQ(back.clockSeconds, machine.clockSeconds);
  ASSERT_EQ(back.drives.size(), 2u);
  const SimulatedDrive& read = back.drives[0];
  EXPECT_EQ(read.parentInstanceId, drive.parentInstanceId);
  EXPECT_EQ(read.driveType, drive.driveType);
  EXPECT_EQ(read.diskNumber, 7u);
  EXPECT_EQ(read.volumeNumber, 0xFFFFFFFFu);
  EXPECT_EQ(read.interfaces, 0);
  EXPECT_EQ(read.failStep, DeviceStep::kInstanceId);
  EXPECT_EQ(read.failAction, FaultAction::kBlock);
  EXPECT_EQ(read.failError, 0x25u);
  EXPECT_EQ(read.pluggedMs, 0);
  EXPECT_EQ(read.pulledMs, 2999);
  EXPECT_EQ(back.drives[1].interfaces, kDefaultInterfaces);
  EXPECT_EQ(back.drives[1].pluggedMs, kNotTimed);
  EXPECT_EQ(back.drives[1].pulledMs, kNotTimed);
  // Each line departs from the written form in one way. A drive line has 12 fields, from the D to
  // the ID. Refused are a lower-case drive letter, a 99 out of range, an escaped character that
  // needs no escape, a time that is no number, a line with only 10 fields, a clock that is no
  // number, and a line without its leading mark.
  for (const wchar_t* bad : {L"D|e|2|0|0|0|0|0|0|0|0|x\n", L"D|E|2|0|0|0|99|0|0|0|0|x\n", L"D|E|2|0|0|0|0|0|0|0|0|%41\n",
                             L"D|E|2|0|0|0|0|0|0|0|x|x\n", L"D|E|2|0|0|0|0|0|0|x\n", L"clock|soon\n", L"E|2|USB\n"}) {
    EXPECT_FALSE(ParseDeviceList(bad, back)) << Narrow(bad);
  }
}

TEST(ScenarioReader, MissingFileIsNamed) {
  ToolTestFolder folder;
  Scenario scenario;
  std::wstring error;
  ASSERT_FALSE(ReadScenario(folder.path(L"none.ini"), scenario, error));
  // No line number stands between the path and the text here, since nothing was read that could be
  // counted.
  EXPECT_NE(error.find(folder.path(L"none.ini") + L": cannot read the scenario file"), std::wstring::npos)
      << Narrow(error);
}

}  // namespace
