// The switched debug log against a real agent tree, real INI files and the
// real debug channel.
#include "log/DebugLog.h"

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "DebugCapture.h"

namespace {

using zr::test::AgentTree;
using zr::test::DebugCapture;

// Each test gets a fixture object of its own, so configuration and captured lines do not carry
// over between tests. A test sets the switch through the tree, makes the log call, then checks two
// separate results: the code returned and the lines that reached the debug channel.
class DebugLogTest : public testing::Test {
 protected:
  // The default category is the section that most tests switch on; the return code is passed
  // through for the test to check.
  int logProbe(const wchar_t* category = L"REMOVABLE_MEDIA_CTRL") {
    return zr::DebugLog(category, L"KVR probe %d", 1);
  }
  AgentTree tree;
  DebugCapture capture;
};

TEST_F(DebugLogTest, WithoutConfigurationFileNothingIsWritten) {
  EXPECT_EQ(logProbe(), zr::kLogNoConfigFile);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DebugLogTest, WithoutAgentRegistryKeyNothingIsWritten) {
  // The switch is turned on first, so the removed registry key is what stops the line, not a
  // configuration that was never written.
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  zr::test::RemoveAgentKey();
  EXPECT_EQ(logProbe(), zr::kLogNoSettingsFolder);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DebugLogTest, SwitchValues) {
  struct Case {
    const wchar_t* config;
    int result;
    bool written;
  };
  // A missing section, a missing key and an empty value all count as no switch. Any other value
  // returns kLogWrittenOrOff, whether or not a line comes out, so the captured lines must tell on
  // from off. The leading number decides: "on" has none and is off, "3x" reads as 3 and is on, and
  // -1 is on because it is not zero.
  const Case cases[] = {
      {L"[Other]\r\nOutputDebug=1\r\n", zr::kLogNoSwitch, false},
      {L"[REMOVABLE_MEDIA_CTRL]\r\nSomethingElse=1\r\n", zr::kLogNoSwitch, false},
      {L"[REMOVABLE_MEDIA_CTRL]\r\nOutputDebug=\r\n", zr::kLogNoSwitch, false},
      {L"[REMOVABLE_MEDIA_CTRL]\r\nOutputDebug=0\r\n", zr::kLogWrittenOrOff, false},
      {L"[REMOVABLE_MEDIA_CTRL]\r\nOutputDebug=on\r\n", zr::kLogWrittenOrOff, false},
      {L"[REMOVABLE_MEDIA_CTRL]\r\nOutputDebug=1\r\n", zr::kLogWrittenOrOff, true},
      {L"[REMOVABLE_MEDIA_CTRL]\r\nOutputDebug=2\r\n", zr::kLogWrittenOrOff, true},
      {L"[REMOVABLE_MEDIA_CTRL]\r\nOutputDebug=-1\r\n", zr::kLogWrittenOrOff, true},
      {L"[REMOVABLE_MEDIA_CTRL]\r\nOutputDebug = 3x\r\n", zr::kLogWrittenOrOff, true},
      // Section names compare without case, as the INI functions do.
      {L"[removable_media_ctrl]\r\noutputdebug=1\r\n", zr::kLogWrittenOrOff, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.config)));
    tree.writeDebugConfig(c.config);
    // Lines pile up in the capture across rows; without this the count of a later row would
    // include earlier ones.
    capture.clear();
    EXPECT_EQ(logProbe(), c.result);
    EXPECT_EQ(capture.lines().size(), c.written ? 1u : 0u);
  }
}

TEST_F(DebugLogTest, CategoriesAreSwitchedSeparately) {
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  EXPECT_EQ(zr::DebugLog(L"REMOVABLE_MEDIA_CTRL", L"KVR ZRUDiskCtrl WaitForSingleObject"), 0);
  EXPECT_EQ(zr::DebugLog(L"Debug", L"KVR WriteAuditXMLFile EACCES"), zr::kLogNoSwitch);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], L"KVR ZRUDiskCtrl WaitForSingleObject\r\n");
}

TEST_F(DebugLogTest, SwitchIsReadAnewOnEveryCall) {
  tree.enableDebug(L"Debug", L"1");
  EXPECT_EQ(zr::DebugLog(L"Debug", L"first"), 0);
  tree.enableDebug(L"Debug", L"0");
  // A switched-off call returns 0 like a written one, so only the missing "second" in the capture
  // shows that the new value was read.
  EXPECT_EQ(zr::DebugLog(L"Debug", L"second"), 0);
  tree.enableDebug(L"Debug", L"1");
  EXPECT_EQ(zr::DebugLog(L"Debug", L"third"), 0);
  const std::vector<std::wstring> expected = {L"first\r\n", L"third\r\n"};
  EXPECT_EQ(capture.lines(), expected);
}

TEST_F(DebugLogTest, LineIsTheFormattedTextWithCrLfAndNothingInFront) {
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  const std::wstring path = L"C:\\Agent\\Data\\LocalSet\\offline\\ProtectionModControl.ini";
  zr::DebugLog(L"REMOVABLE_MEDIA_CTRL", L"KVR ZRUDiskCtrl 未找到配置文件 %s", path.c_str());
  // The smallest int is spelled as a subtraction because 2147483648 does not fit an int, and a
  // wider argument would not match %d.
  zr::DebugLog(L"REMOVABLE_MEDIA_CTRL", L"KVR %s 策略=%d %c|%d", L"WriteAuditXMLFile", -2147483647 - 1,
               L'中', 4);
  const std::vector<std::wstring> expected = {
      L"KVR ZRUDiskCtrl 未找到配置文件 " + path + L"\r\n",
      L"KVR WriteAuditXMLFile 策略=-2147483648 中|4\r\n",
  };
  EXPECT_EQ(capture.lines(), expected);
}

TEST_F(DebugLogTest, OverlongTextIsCutToTheLineBuffer) {
  tree.enableDebug(L"Debug");
  // The longest text that is kept whole; with its CR LF the line has kLogLineChars - 1 characters.
  constexpr std::size_t kRoom = zr::kLogLineChars - 3;
  struct Case {
    std::wstring text;
    std::wstring line;
  };
  const std::wstring fits(kRoom, L'a');
  // The rows are an exact fit, one character over, far over, and a pair across the limit: kRoom -
  // 1 letters plus two surrogate units make kRoom + 1, so a plain cut would keep half the pair.
  const Case cases[] = {
      {fits, fits + L"\r\n"},
      {fits + L"b", fits + L"\r\n"},
      {std::wstring(20000, L'c'), std::wstring(kRoom, L'c') + L"\r\n"},
      // A cut that would split a surrogate pair drops the whole pair.
      {std::wstring(kRoom - 1, L'd') + L"\U0001F600", std::wstring(kRoom - 1, L'd') + L"\r\n"},
  };
  for (const Case& c : cases) {
    capture.clear();
    EXPECT_EQ(zr::DebugLog(L"Debug", L"%s", c.text.c_str()), 0);
    // This must stop the test on a mismatch, since the next line indexes the first element.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], c.line);
  }
}

TEST_F(DebugLogTest, ReadIniFlag) {
  const std::wstring file = tree.localSet() + L"\\flags.ini";
  zr::test::WriteUtf16File(file, L"[S]\r\nOn=12abc\r\nOff=0\r\nText=abc\r\nBlank=\r\nSigned=  -3\r\n");
  struct Case {
    const wchar_t* key;
    int result;
    bool flag;
  };
  // "12abc" reads as 12 and sets the flag, while "abc" reads as 0 and clears it, still with result
  // 0. An empty value counts as missing: -2, flag untouched.
  const Case cases[] = {
      {L"On", 0, true},      {L"Off", 0, false}, {L"Text", 0, false},
      {L"Signed", 0, true},  {L"Blank", -2, true}, {L"Missing", -2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)));
    bool flag = true;  // unchanged on failure
    EXPECT_EQ(zr::ReadIniFlag(L"S", c.key, flag, file.c_str()), c.result);
    EXPECT_EQ(flag, c.flag);
  }
  bool flag = true;
  // A missing file gives the same -2 as a missing key.
  EXPECT_EQ(zr::ReadIniFlag(L"S", L"On", flag, (tree.localSet() + L"\\none.ini").c_str()), -2);
}

}  // namespace
