// Cutting vendor ID, product ID and serial number out of USB instance IDs.
#include <gtest/gtest.h>

#include <string>

#include "detection/DeviceIdentification.h"

namespace {

// What an output holds when its part is not found: the value passed in.
const std::wstring kKept = L"<kept>";

struct ParseCase {
  std::wstring id;
  std::wstring vid, pid, serial;
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(InstanceIdParserTest, PartsAreCutAsTheMarkersSay) {
  const ParseCase cases[] = {
      {L"USB\\VID_1234&PID_ABCD\\0123456789AB", L"VID_1234", L"PID_ABCD", L"0123456789AB"},
      {L"USB\\VID_1234&PID_ABCD&MI_00\\7&1A2B3E&0&0000", L"VID_1234", L"PID_ABCD", L"7&1A2B3E&0&0000"},
      {L"USB\\VID_1234\\0001", L"VID_1234", kKept, L"0001"},
      {L"USB\\PID_ABCD\\0001", kKept, kKept, kKept},
      {L"USB\\VID_12", L"VID_12", kKept, kKept},
      // "PID_" ahead of "VID_" is not seen; the serial comes from the text after "VID_".
      {L"USB\\PID_ABCD&VID_1234\\0001", L"VID_1234", kKept, L"0001"},
      // Lower case comes out raised; only ASCII letters change.
      {L"usb\\vid_0951&pid_1666\\60a44c413a", L"VID_0951", L"PID_1666", L"60A44C413A"},
      {L"usb\\vid_0951&pid_1666\\sn-ü中x", L"VID_0951", L"PID_1666", L"SN-ü中X"},
      // A backslash at the very end gives an empty serial, written as such.
      {L"USB\\VID_1234&PID_ABCD\\", L"VID_1234", L"PID_ABCD", L""},
      // The last backslash counts.
      {L"USB\\VID_1234&PID_ABCD\\A\\B", L"VID_1234", L"PID_ABCD", L"B"},
      // A backslash only ahead of "VID_" is outside the remainder.
      {L"USB\\VID_1234&PID_ABCD", L"VID_1234", L"PID_ABCD", kKept},
      {L"USB\\VID_1234&PID_AB", L"VID_1234", L"PID_AB", kKept},
      {L"USB\\VID_", L"VID_", kKept, kKept},
      // The first "VID_" and the first "PID_" after it.
      {L"USB\\VID_1111&PID_2222&VID_3333&PID_4444\\S", L"VID_1111", L"PID_2222", L"S"},
      // Markup characters stay as they are.
      {L"USB\\VID_12&4&PID_<B>&\\6&2F<1C>0A&0", L"VID_12&4", L"PID_<B>&", L"6&2F<1C>0A&0"},
      {L"", kKept, kKept, kKept},
      {L"VID_", L"VID_", kKept, kKept},
      {L"\\\\\\", kKept, kKept, kKept},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("instance ID " + Narrow(c.id));
    std::wstring vid = kKept;
    std::wstring pid = kKept;
    std::wstring serial = kKept;
    zr::ParseInstanceId(c.id, vid, pid, serial);
    EXPECT_EQ(vid, c.vid);
    EXPECT_EQ(pid, c.pid);
    EXPECT_EQ(serial, c.serial);
  }
}

TEST(InstanceIdParserTest, UpperCaseRaisesAsciiLettersOnly) {
  EXPECT_EQ(zr::UpperCaseAscii(L"usb\\Vid_abcz&pid_09az\\xyz"), L"USB\\VID_ABCZ&PID_09AZ\\XYZ");
  // Neighbours of a-z and letters outside ASCII stay as they are.
  EXPECT_EQ(zr::UpperCaseAscii(L"`{@[äéü中ß"), L"`{@[äéü中ß");
  EXPECT_EQ(zr::UpperCaseAscii(L""), L"");
}

}  // namespace
