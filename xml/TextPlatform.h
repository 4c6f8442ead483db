// The few things the XML library needs from the platform, behind one small
// interface with a Windows and a portable backend.
#pragma once

#include <cstdint>

namespace zr::xml {

// The platform's ANSI code page (GetACP on Windows).
std::int32_t AnsiCodePage();

}  // namespace zr::xml
