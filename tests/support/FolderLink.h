// Links to folders, as a user would plant them. Under Wine a Unix symbolic
// link to a folder is what a junction is on Windows (a reparse point that
// every path through it follows), while Wine's own CreateSymbolicLinkW makes
// links that its CreateFileW does not follow; so links are made on the Unix
// side, with ln, on the Unix paths of the two folders.
#pragma once

#include <string>
#include <vector>

namespace zr::test {

// Whether links can be made here (the process runs under Wine).
bool FolderLinksAvailable();

// Makes `link` (which must not exist) a link to the folder `target`. True
// when the link exists afterwards and reports itself as a reparse point.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target);

// Removes the link itself, never what it leads to.
bool RemoveFolderLink(const std::wstring& link);

// Removes the links it was given when it goes, before the folders they are
// in are cleaned up.
class FolderLinks {
 public:
  FolderLinks() = default;
  ~FolderLinks();
  FolderLinks(const FolderLinks&) = delete;
  FolderLinks& operator=(const FolderLinks&) = delete;

  bool make(const std::wstring& link, const std::wstring& target);
  bool remove(const std::wstring& link);

 private:
  std::vector<std::wstring> links_;
};

}  // namespace zr::test
