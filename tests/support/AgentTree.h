// A throw-away agent installation: a real folder tree on disk and the real
// registry value that names it, removed again when the fixture goes.
#pragma once

#include <windows.h>

#include <string>

namespace zr::test {

enum class RegistryView { k32, k64 };

// Sets "InstallPath" under HKLM\SOFTWARE\Orlix Labs\QDM in the given view.
void SetInstallPath(const std::wstring& value, RegistryView view = RegistryView::k32);
// Stores raw bytes with the given type, for values of odd length or type.
void SetInstallPathRaw(const void* data, DWORD bytes, DWORD type, RegistryView view = RegistryView::k32);
// Deletes the agent key in both views.
void RemoveAgentKey();
// How many bytes "InstallPath" holds in the given view (0 when it is missing).
DWORD StoredInstallPathBytes(RegistryView view = RegistryView::k32);

// Data for a string value stored without its terminator: `text` followed by
// one more unit that is none. The registry adds a terminator that directly
// follows the counted data (Windows NT does so, and Wine 8), so storing
// text.size() units of text.c_str() would store text.size() + 1.
std::wstring FollowedByNoTerminator(const std::wstring& text);

void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
// Writes a text as UTF-16LE with its mark, which the INI functions read
// without any code-page conversion.
void WriteUtf16File(const std::wstring& path, const std::wstring& text);
bool Exists(const std::wstring& path);

class AgentTree {
 public:
  // Creates <temp>\zr-<pid>-<n>\Agent with Data\LocalSet and registers it.
  AgentTree();
  ~AgentTree();
  AgentTree(const AgentTree&) = delete;
  AgentTree& operator=(const AgentTree&) = delete;

  const std::wstring& install() const { return install_; }
  std::wstring localSet() const { return install_ + L"\\Data\\LocalSet"; }
  std::wstring path(const std::wstring& relative) const { return install_ + L"\\" + relative; }

  // Creates every folder on the way to `relative` (a folder).
  void makeFolder(const std::wstring& relative) const;
  // Switches the debug output of the given categories on (1) or off.
  void writeDebugConfig(const std::wstring& content) const;
  void enableDebug(const std::wstring& category, const std::wstring& value = L"1") const;

 private:
  std::wstring root_;
  std::wstring install_;
};

}  // namespace zr::test
