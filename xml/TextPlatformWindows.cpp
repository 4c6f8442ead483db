// Windows backend of the XML library's platform interface.
#include <windows.h>

#include "TextPlatform.h"

namespace zr::xml {

std::int32_t AnsiCodePage() { return static_cast<std::int32_t>(::GetACP()); }

}  // namespace zr::xml
