// The scenario reader: the shipped scenarios read as their comments say, and
// every kind of bad input is refused with the file, the line and the key.
#include <gtest/gtest.h>

#include "Scenario.h"
#include "ToolTestFolder.h"

namespace {

using namespace zr::tools;
using zr::tools::test::ToolTestFolder;

std::wstring Shipped(const wchar_t* name) { return ExecutableFolder() + L"\\scenarios\\" + name; }

std::string Narrow(const std::wstring& text) { return ToUtf8(text); }

TEST(ScenarioReader, ReadsTheDeviceScenario) {
  Scenario scenario;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(Shipped(L"devices.ini"), scenario, error)) << Narrow(error);
  EXPECT_EQ(scenario.module, L"simulated");
  EXPECT_EQ(scenario.passes, 3);
  EXPECT_EQ(scenario.user, L"zhangsan");
  EXPECT_EQ(scenario.tempPath, L"Temp");
  ASSERT_EQ(scenario.passList.size(), 3u);
  EXPECT_EQ(scenario.pass(1).devCtrl, L"3");
  EXPECT_EQ(scenario.pass(2).devices, (std::vector<std::wstring>{L"kingston", L"sandisk", L"reader"}));
  EXPECT_EQ(scenario.pass(3).devices, (std::vector<std::wstring>{L"kingston", L"reader"}));
  EXPECT_EQ(scenario.devices.at(L"reader").drives, L"GH");
  EXPECT_EQ(scenario.devices.at(L"sandisk").instanceId, L"USB\\VID_0781&PID_5581\\6&2F1C0A&0&2");
  EXPECT_EQ(scenario.debugSwitches.at(L"Debug"), 1);
  // No scan at device control 3; two sticks, the card reader not on USB; one stick.
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(1)), 0);
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(2)), 2);
  EXPECT_EQ(ExpectedAlerts(scenario, scenario.pass(3)), 1);
}

TEST(ScenarioReader, ReadsEveryShippedScenario) {
  for (const wchar_t* name : {L"default.ini", L"refusals.ini", L"devices.ini"}) {
    Scenario scenario;
    std::wstring error;
    EXPECT_TRUE(ReadScenario(Shipped(name), scenario, error)) << Narrow(error);
  }
}

TEST(ScenarioReader, PassSectionsRepeatBeyondTheirNumber) {
  Scenario scenario;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(Shipped(L"default.ini"), scenario, error)) << Narrow(error);
  EXPECT_EQ(&scenario.pass(4), &scenario.pass(1));
  EXPECT_EQ(&scenario.pass(6), &scenario.pass(3));
}

TEST(ScenarioReader, DefaultsForWhatAPassLeavesOut) {
  ToolTestFolder folder;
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
  const std::wstring text = L"\xFEFF[scenario]\r\npasses=2\r\nuser=张三\r\n[pass.1]\r\nusbevent=0\r\n";
  const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  Scenario scenario;
  std::wstring error;
  ASSERT_TRUE(ReadScenario(folder.write(L"wide.ini", bytes), scenario, error)) << Narrow(error);
  EXPECT_EQ(scenario.passes, 2);
  EXPECT_EQ(scenario.user, L"张三");
  EXPECT_FALSE(scenario.pass(1).usbEvent);
}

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
};

class ScenarioRefusal : public ::testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioRefusal, NamesFileLineAndKey) {
  ToolTestFolder folder;
  const std::wstring file = folder.write(L"bad.ini", GetParam().text);
  Scenario scenario;
  std::wstring error;
  ASSERT_FALSE(ReadScenario(file, scenario, error));
  EXPECT_EQ(error.rfind(file, 0), 0u) << Narrow(error);
  if (GetParam().line) {
    EXPECT_EQ(error.compare(file.size(), std::wcslen(GetParam().line), GetParam().line), 0) << Narrow(error);
  }
  EXPECT_NE(error.find(GetParam().says), std::wstring::npos) << Narrow(error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScenarioRefusal, ::testing::ValuesIn(kBadScenarios),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(ScenarioReader, MissingFileIsNamed) {
  ToolTestFolder folder;
  Scenario scenario;
  std::wstring error;
  ASSERT_FALSE(ReadScenario(folder.path(L"none.ini"), scenario, error));
  EXPECT_NE(error.find(folder.path(L"none.ini") + L": cannot read the scenario file"), std::wstring::npos)
      << Narrow(error);
}

}  // namespace
