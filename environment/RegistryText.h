// Registry strings read straight into the module's 260-unit path buffers.
// RegQueryValueExW does not promise a terminator: a value that fills all 260
// units has no room for one and is refused rather than read past.
#pragma once

#include <windows.h>

#include "environment/BoundedText.h"

namespace zr {

// Reads `valueName` of `key` into `buffer` (520 bytes), terminated, and its
// registry type into `type`. False when the value is missing, longer than the
// buffer, or fills it without a terminator; `buffer` is then unspecified.
bool ReadRegistryText(HKEY key, const wchar_t* valueName, wchar_t (&buffer)[kPathChars], DWORD& type);

}  // namespace zr
