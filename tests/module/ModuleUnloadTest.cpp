// A host that unloads the module while its control thread runs, as plug-in
// reloads, updates and shutdown paths do with FreeLibrary. The host must go on
// running and the thread's next passes must still come. The control thread
// lives until the process ends, so this executable holds this one scenario.
#include <gtest/gtest.h>
#include <windows.h>

#include "AgentTree.h"
#include "DebugCapture.h"
#include "ModuleFile.h"

namespace {

using namespace zr::test;

// True once `count` lines holding `part` were seen, false after 15 s.
bool SawLines(const DebugCapture& capture, const std::wstring& part, std::size_t count) {
  for (int tick = 0; tick < 1500; ++tick) {
    if (capture.matching(part).size() >= count) return true;
    ::Sleep(10);
  }
  return false;
}

TEST(HostThatUnloads, ControlThreadOutlivesFreeLibrary) {
  AgentTree tree;  // no policy file: every pass names it, then the 3 s pause
  tree.enableDebug(L"REMOVABLE_MEDIA_CTRL");
  DebugCapture capture;
  const std::wstring missingPolicy = L"未找到配置文件";

  HMODULE module = ::LoadLibraryW(ModulePath().c_str());
  ASSERT_NE(module, nullptr);
  const auto start = reinterpret_cast<int (*)()>(::GetProcAddress(module, "UDiskCtrl"));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start(), 0);
  ASSERT_TRUE(SawLines(capture, missingPolicy, 1));

  // The thread now sits in the loop's pause, inside the module's code.
  ::Sleep(500);
  EXPECT_TRUE(::FreeLibrary(module));
  EXPECT_NE(::GetModuleHandleW(ModulePath().c_str()), nullptr) << "the module was unmapped";
  EXPECT_TRUE(SawLines(capture, missingPolicy, 3)) << "no pass after the unload";
}

}  // namespace
