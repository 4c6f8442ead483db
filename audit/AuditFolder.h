// The audit folder, held by a handle. Without a configured folder it is the
// session user's own temporary folder, where that user may plant a link to
// any folder while the module runs as the local system account; a path,
// resolved anew at every call, would follow it. The folder is therefore opened
// from a base the user cannot replace, checked to be where its path says, and
// every file of the job is then named relative to the handle.
#pragma once

#include <windows.h>

#include <string>

#include "environment/UniqueResource.h"

namespace zr {

class AuditFolder {
 public:
  enum class Verdict {
    kOpen,     // held, and where its path says
    kMissing,  // the base or the folder cannot be opened as a folder
    kRefused,     // reached through a link below the base
    kUnreadable,  // the final path of the base or the folder cannot be read
  };

  // Opens `base` (following what is set up at and above it: an
  // administrator's) and `folder` below it. The folder is kept when its final
  // path is the base's final path followed by exactly the names between them,
  // compared without regard to case. kMissing and kUnreadable set `error` (a
  // Win32 error).
  Verdict Open(const std::wstring& base, const std::wstring& folder, DWORD& error);

  HANDLE handle() const { return folder_.get(); }

 private:
  UniqueHandle folder_;
};

// The final path of the file or folder that `handle` holds ("\\?\C:\...").
// False with `error` (a Win32 error) when it cannot be read.
bool FinalPathOf(HANDLE handle, std::wstring& path, DWORD& error);

}  // namespace zr
