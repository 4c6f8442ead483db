// The leak tests' own yardstick: it must see a handle come and go.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "HandleCount.h"
#include "PlatformOverride.h"

namespace {

TEST(HandleCount, SeesHandlesOpenedAndClosed) {
  const int before = zr::test::CountOpenHandles();
  ASSERT_GT(before, 0);
  std::vector<HANDLE> events;
  for (int i = 0; i < 5; ++i) events.push_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(zr::test::CountOpenHandles(), before + 5);
  EXPECT_EQ(zr::test::CountOpenHandlesByProbing() - zr::test::CountOpenHandles(), 0)
      << "the handle list and probing disagree";
  for (HANDLE event : events) ::CloseHandle(event);
  EXPECT_EQ(zr::test::CountOpenHandles(), before);
}

// The list itself must be read (no silent fall-back to probing here), and the
// filter must pick this process's entries out of every process's.
TEST(HandleCount, ListIsReadAndFilteredToThisProcess) {
  ASSERT_NE(zr::test::EnsureShellProcess(), 0u);  // another process with handles
  const zr::test::HandleListCount list = zr::test::CountHandlesInList();
  ASSERT_TRUE(list.available);
  EXPECT_GT(list.own, 0);
  EXPECT_LT(list.own, list.all);
  EXPECT_EQ(list.own, zr::test::CountOpenHandlesByProbing());
}

}  // namespace
