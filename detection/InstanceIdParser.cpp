// Taking a USB instance ID apart (see DeviceIdentification.h). The markers
// are searched in order, each in what is left after the one before, so a
// "PID_" ahead of "VID_" is never seen.
#include "DeviceIdentification.h"

namespace zr {

namespace {

constexpr std::size_t kMarkedPartChars = 8;  // "VID_" or "PID_" and four characters

}  // namespace

std::wstring UpperCaseAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

void ParseInstanceId(const std::wstring& InstanceId, std::wstring& VID, std::wstring& PID,
                     std::wstring& SerialNumber) {
  const std::wstring id = UpperCaseAscii(InstanceId);
  const std::size_t vid = id.find(L"VID_");
  if (vid == std::wstring::npos) return;
  std::size_t rest = vid;
  VID = id.substr(vid, kMarkedPartChars);

  const std::size_t pid = id.find(L"PID_", rest);
  if (pid != std::wstring::npos) {
    rest = pid;
    PID = id.substr(pid, kMarkedPartChars);
  }

  const std::size_t slash = id.rfind(L'\\');
  if (slash != std::wstring::npos && slash >= rest) SerialNumber = id.substr(slash + 1);
}

}  // namespace zr
