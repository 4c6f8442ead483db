// Text and file helpers of the host simulator and its simulated-device
// module: comparisons the INI conventions ask for (case-blind keys), UTF-8 for
// the console, and whole-file reads and writes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zr::tools {

std::wstring Trim(const std::wstring& text);
// ASCII letters compared without case, as INI section and key names are.
bool SameText(const std::wstring& a, const std::wstring& b);
bool StartsWithText(const std::wstring& text, const std::wstring& prefix);
// Items separated by commas or blanks; empty items dropped.
std::vector<std::wstring> SplitList(const std::wstring& text);

std::string ToUtf8(const std::wstring& text);
std::wstring FromCodePage(const std::string& bytes, UINT codePage);

// A text file as UTF-16LE (with its mark), UTF-8 (with or without mark) or,
// failing UTF-8, the ANSI code page. False when the file cannot be read.
bool ReadTextFile(const std::wstring& path, std::wstring& text);
bool ReadFileBytes(const std::wstring& path, std::string& bytes);
// UTF-16LE with its mark, which the INI functions read without a code page.
bool WriteUtf16File(const std::wstring& path, const std::wstring& text);
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
// Creates every missing folder on the way to `path`.
bool CreateFolders(const std::wstring& path);
// Deletes a folder with everything in it; true when it is gone.
bool RemoveTree(const std::wstring& path);

// The system's text for an error code, without its line end.
std::wstring SystemMessage(DWORD error);
// The folder of this process's executable, without a trailing backslash.
std::wstring ExecutableFolder();

}  // namespace zr::tools
