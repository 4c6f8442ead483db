// The agent's INI files carry numbers and flags as decimal text. Every reader
// in the module converts them the same way, so a value means the same thing
// to the policy pass and to the debug switch.
#pragma once

namespace zr {

// Leading blanks and one sign are accepted, digits are read up to the first
// other character, no digits give 0; values beyond 32 bits saturate.
int ParseIniInteger(const wchar_t* text);

inline bool ParseIniFlag(const wchar_t* text) { return ParseIniInteger(text) != 0; }

// Flags are written back as "0" or "1".
inline const wchar_t* IniFlagText(bool flag) { return flag ? L"1" : L"0"; }

}  // namespace zr
