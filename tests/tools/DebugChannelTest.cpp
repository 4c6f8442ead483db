// The debug channel: pieces joined into lines per thread, each line under the
// category it was written in, the DBWIN protocol's lines, and lines that find
// the queue full counted and reported rather than lost unseen.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "tools/DebugChannel.h"
#include "tools/ToolText.h"

namespace {

using namespace zr::tools;

// Waits for the printer to have shown `count` lines (or more); the lines
// shown so far, in order.
std::vector<DebugLine> WaitForLines(DebugChannel& channel, std::size_t count) {
  std::vector<DebugLine> lines;
  const ULONGLONG end = ::GetTickCount64() + 20000;
  while (lines.size() < count && ::GetTickCount64() < end) {
    ::WaitForSingleObject(channel.shownEvent(), 100);
    for (DebugLine& line : channel.TakeShown()) lines.push_back(std::move(line));
  }
  return lines;
}

TEST(DebugCategory, FollowsTheMessageTags) {
  EXPECT_EQ(DebugCategory(L"KVR ZRUDiskCtrl 当前策略 online"), L"REMOVABLE_MEDIA_CTRL");
  EXPECT_EQ(DebugCategory(L"KVR WriteAuditXMLFile ENOENT"), L"Debug");
  EXPECT_EQ(DebugCategory(L"KVR ZRUDiskCtrl version 1.0.0 523b1655c525"), L"Debug");
  EXPECT_EQ(DebugCategory(L"KVR ZRUDiskCtrl drive arrived F: reported"), L"Debug");
  EXPECT_EQ(DebugCategory(L"KVR ZRUDiskCtrl drive watcher not started 8"), L"Debug");
  EXPECT_EQ(DebugCategory(L"KVR ZRUDiskCtrl RevertToSelf失败 驱动器监视线程结束"), L"REMOVABLE_MEDIA_CTRL");
  EXPECT_EQ(DebugCategory(L"KVR C:\\Audit\\tmp1.tmp"), L"Debug");
  EXPECT_EQ(DebugCategory(L"------------- *************** ------------- "), L"identification");
  EXPECT_EQ(DebugCategory(L"E"), L"identification");
}

TEST(DebugChannel, JoinsPiecesIntoLinesPerThread) {
  Console console(nullptr, ColourChoice::kNever, true);
  DebugChannel channel(console);
  std::wstring note;
  ASSERT_TRUE(channel.Start(true, false, note));
  // The identification block: a line end of its own after the letter.
  ::OutputDebugStringW(L"------------- *************** ------------- \r\n");
  ::OutputDebugStringW(L"E");
  // Another thread's whole line between the pieces does not split them.
  std::thread([] { ::OutputDebugStringW(L"KVR ZRUDiskCtrl 打开日志信号失败\r\n"); }).join();
  ::OutputDebugStringW(L"\r\n");
  ::OutputDebugStringW(L"KVR WriteAuditXMLFile EACCES\r\n");
  const std::vector<DebugLine> lines = WaitForLines(channel, 4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].category, L"identification");
  EXPECT_EQ(lines[1].text, L"KVR ZRUDiskCtrl 打开日志信号失败");
  EXPECT_EQ(lines[1].category, L"REMOVABLE_MEDIA_CTRL");
  EXPECT_EQ(lines[2].text, L"E");
  EXPECT_EQ(lines[3].category, L"Debug");
  for (const DebugLine& line : lines) EXPECT_EQ(line.processId, 0u);
  channel.Stop();
  const DebugCounts counts = channel.counts();
  EXPECT_EQ(counts.perCategory.at(L"identification"), 2);
  EXPECT_EQ(counts.perCategory.at(L"REMOVABLE_MEDIA_CTRL"), 1);
  EXPECT_EQ(counts.dropped, 0);
  EXPECT_NE(console.captured().find(L"[REMOVABLE_MEDIA_CTRL] KVR ZRUDiskCtrl 打开日志信号失败"), std::wstring::npos);
}

// This process plays the other one: nothing catches its lines in-process,
// so they reach the listener the way a debug viewer receives them.
TEST(DebugChannel, ReceivesLinesThroughDbwin) {
  Console console(nullptr, ColourChoice::kNever, true);
  DebugChannel channel(console);
  std::wstring note;
  ASSERT_TRUE(channel.Start(false, true, note, true));
  ASSERT_NE(note.find(L"DBWIN listener on"), std::wstring::npos) << ToUtf8(note);
  ::OutputDebugStringW(L"KVR WriteAuditXMLFile ENOENT\r\n");
  ::OutputDebugStringW(L"KVR ZRUDiskCtrl 中文\r\n");
  const std::vector<DebugLine> lines = WaitForLines(channel, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, L"KVR WriteAuditXMLFile ENOENT");
  EXPECT_EQ(lines[0].processId, ::GetCurrentProcessId());
  EXPECT_EQ(lines[1].text, L"KVR ZRUDiskCtrl 中文") << "the ANSI code page keeps the Chinese text";
  EXPECT_EQ(channel.counts().otherProcesses, 2);
}

TEST(DebugChannel, SecondListenerStaysOffRatherThanStealLines) {
  Console console(nullptr, ColourChoice::kNever, true);
  DebugChannel first(console);
  DebugChannel second(console);
  std::wstring note;
  ASSERT_TRUE(first.Start(false, true, note));
  ASSERT_TRUE(second.Start(false, true, note));
  EXPECT_NE(note.find(L"another debug viewer"), std::wstring::npos) << ToUtf8(note);
}

TEST(DebugChannel, CountsAndReportsLinesThatFindTheQueueFull) {
  Console console(nullptr, ColourChoice::kNever, true);
  DebugChannel channel(console, 0);  // a queue with no room at all
  std::wstring note;
  ASSERT_TRUE(channel.Start(true, false, note));
  for (int i = 0; i < 3; ++i) ::OutputDebugStringW(L"KVR ZRUDiskCtrl lost\r\n");
  channel.Stop();
  EXPECT_EQ(channel.counts().dropped, 3);
  EXPECT_NE(console.captured().find(L"3 debug line(s) arrived while the queue was full"), std::wstring::npos)
      << ToUtf8(console.captured());
  EXPECT_EQ(console.warnings(), 1);
}

}  // namespace
