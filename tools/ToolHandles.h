// Owners for the OS resources the host simulator holds beyond those the
// module's own UniqueResource.h names.
#pragma once

#include <windows.h>

#include "environment/UniqueResource.h"

namespace zr::tools {

struct FindHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::FindClose(h); }
};

struct MappedViewTraits {
  static void* Invalid() noexcept { return nullptr; }
  static void Close(void* view) noexcept { ::UnmapViewOfFile(view); }
};

using UniqueFindHandle = UniqueResource<HANDLE, FindHandleTraits>;
using UniqueMappedView = UniqueResource<void*, MappedViewTraits>;

}  // namespace zr::tools
