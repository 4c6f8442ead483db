// Taking instance IDs apart: any text at all, of any case, with the markers
// and backslashes where the fuzzer puts them. Each part is checked against
// its definition, read off the text position by position rather than with
// the searches the parser uses, and a part that is not found must leave the
// caller's value alone.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "detection/DeviceIdentification.h"

namespace {

// Fuzzer bytes as UTF-16 units, the form instance IDs have on Windows: a
// byte below 0xFF stands for itself (so dictionary words and hand-written
// seeds read as text), and 0xFF takes the next two bytes as any unit at all.
std::wstring IdFromBytes(const std::uint8_t* data, std::size_t size) {
  std::wstring id;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0xFF) {
      id += static_cast<wchar_t>(data[i]);
    } else if (i + 2 < size) {
      id += static_cast<wchar_t>(data[i + 1] | (data[i + 2] << 8));
      i += 2;
    }
  }
  return id;
}

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// Whether the upper-case form of `id` holds `marker` at `at`.
bool MarkerAt(const std::wstring& id, std::size_t at, const wchar_t* marker) {
  for (std::size_t k = 0; marker[k] != 0; ++k) {
    if (at + k >= id.size() || Upper(id[at + k]) != marker[k]) return false;
  }
  return true;
}

std::wstring UpperPart(const std::wstring& id, std::size_t from, std::size_t count) {
  std::wstring part;
  for (std::size_t i = from; i < id.size() && i < from + count; ++i) part += Upper(id[i]);
  return part;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "ParseInstanceId: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring id = IdFromBytes(data, size);
  const std::wstring untouched = L"\x1\x2 caller's value";
  std::wstring vid = untouched, pid = untouched, serial = untouched;
  zr::ParseInstanceId(id, vid, pid, serial);

  std::size_t vidAt = id.size();
  for (std::size_t i = 0; i < id.size() && vidAt == id.size(); ++i) {
    if (MarkerAt(id, i, L"VID_")) vidAt = i;
  }
  if (vidAt == id.size()) {
    if (vid != untouched || pid != untouched || serial != untouched) Fail("an output written without VID_");
    return 0;
  }
  if (vid != UpperPart(id, vidAt, 8)) Fail("VID is not the marker and the four units after it");

  std::size_t restAt = vidAt;
  std::size_t pidAt = id.size();
  for (std::size_t i = vidAt; i < id.size() && pidAt == id.size(); ++i) {
    if (MarkerAt(id, i, L"PID_")) pidAt = i;
  }
  if (pidAt == id.size()) {
    if (pid != untouched) Fail("PID written without a PID_ after VID_");
  } else {
    restAt = pidAt;
    if (pid != UpperPart(id, pidAt, 8)) Fail("PID is not the marker and the four units after it");
  }

  std::size_t slashAt = id.size();
  for (std::size_t i = restAt; i < id.size(); ++i) {
    if (id[i] == L'\\') slashAt = i;
  }
  if (slashAt == id.size()) {
    if (serial != untouched) Fail("serial written without a backslash in the remainder");
  } else if (serial != UpperPart(id, slashAt + 1, id.size())) {
    Fail("serial is not what follows the last backslash");
  }
  return 0;
}
