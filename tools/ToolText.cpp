// Text and file helpers of the host simulator (see ToolText.h).
#include "ToolText.h"

#include <cwctype>

#include "environment/UniqueResource.h"

namespace zr::tools {

namespace {

// U+FEFF is the byte order mark, so Trim also drops one left at the head of a text, and SplitList
// takes it as a separator.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0xFEFF; }

// Only A to Z change ('A' is 65, 'a' is 97), so the result doesn't depend on the locale.
wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

}  // namespace

std::wstring Trim(const std::wstring& text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && IsBlank(text[from])) ++from;
  while (to > from && IsBlank(text[to - 1])) --to;
  // The kept range is half open: "  a b " gives from 2 and to 5, so "a b". A text of blanks alone
  // ends with from equal to to, and gives an empty string.
  return text.substr(from, to - from);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithText(const std::wstring& text, const std::wstring& prefix) {
  // The size test comes first, so substr yields exactly the prefix's length; an empty prefix
  // matches every text.
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::vector<std::wstring> SplitList(const std::wstring& text) {
  std::vector<std::wstring> items;
  std::wstring item;
  // The added comma flushes the last item. In "a, b" the first comma stores a, the blank finds
  // nothing to store, and the added comma stores b.
  for (wchar_t c : text + L",") {
    if (c == L',' || IsBlank(c)) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  // With the length passed explicitly, the count has no terminator in it and embedded nulls are
  // converted too.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  }
  return bytes;
}

std::wstring FromCodePage(const std::string& bytes, UINT codePage) {
  if (bytes.empty()) return {};
  // Strict for UTF-8: one malformed sequence fails the whole conversion and gives an empty text,
  // which ReadTextFile takes as its cue to try the ANSI code page.
  const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  const int n = ::MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return text;
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  // Full sharing lets the file be read while another handle has it open for writing or deletion.
  UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  char block[4096];
  DWORD got = 0;
  while (::ReadFile(file.get(), block, sizeof block, &got, nullptr)) {
    // A successful read of zero bytes is the end of the file. A failed read ends the loop instead,
    // returning false with the earlier blocks still in bytes.
    if (got == 0) return true;
    bytes.append(block, got);
  }
  return false;
}

bool ReadTextFile(const std::wstring& path, std::wstring& text) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    // The division drops an odd last byte: 7 bytes give (7 - 2) / 2 = 2 characters.
    text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    return true;
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  text = FromCodePage(bytes, CP_UTF8);
  // Empty text from bytes that weren't empty means they weren't valid UTF-8. A file holding just
  // the mark has no bytes left here and stays an empty text.
  if (text.empty() && !bytes.empty()) text = FromCodePage(bytes, CP_ACP);
  return true;
}

bool WriteUtf16File(const std::wstring& path, const std::wstring& text) {
  UniqueFileHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  // Stored little-endian, U+FEFF becomes the bytes FF FE that ReadTextFile looks for.
  const std::wstring content = L"\xFEFF" + text;
  const DWORD bytes = static_cast<DWORD>(content.size() * sizeof(wchar_t));
  DWORD written = 0;
  return ::WriteFile(file.get(), content.data(), bytes, &written, nullptr) && written == bytes;
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // The failure value has all bits set, the directory bit included, so without the first test a
  // missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolders(const std::wstring& path) {
  if (path.empty() || FolderExists(path)) return true;
  const std::size_t slash = path.find_last_of(L"\\/");
  // Parents are made first. "C:\a\b" has its last slash at 4 and recurses into "C:\a", whose slash
  // at 2 stops the recursion before the bare drive.
  if (slash != std::wstring::npos && slash > 2 && !CreateFolders(path.substr(0, slash))) return false;
  // The folder may have been created by someone else since the check above.
  return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool RemoveTree(const std::wstring& path) {
  // A path that is already missing counts as removed, and a plain file is deleted.
  if (!FolderExists(path)) return !FileExists(path) || ::DeleteFileW(path.c_str());
  WIN32_FIND_DATAW found = {};
  const UniqueFindHandle search(::FindFirstFileW((path + L"\\*").c_str(), &found));
  if (search) {
    do {
      const std::wstring name = found.cFileName;
      // Following these entries would recurse into this same folder or climb to its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search.get(), &found));
  }
  // Failures on children aren't checked above because they surface here: a folder that still holds
  // something can't be removed.
  return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

std::wstring SystemMessage(DWORD error) {
  wchar_t text[512] = {};
  // Inserts are ignored because no arguments are passed for placeholders such as %1 in a system
  // text.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   512, nullptr);
  std::wstring message = n > 0 ? Trim(std::wstring(text, n)) : std::wstring();
  return message.empty() ? L"error " + std::to_wstring(error) : message + L", error " + std::to_wstring(error);
}

std::wstring ExecutableFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  const std::size_t slash = path.find_last_of(L'\\');
  // When the name can't be obtained n is 0, the path is empty and the current folder stands in.
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

}  // namespace zr::tools
