// The bounded writers, with the real record builder, threads, files and
// collector event: writers are held in the seam of the temporary-name call
// while records are raised, as a folder that does not answer would hold them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "AgentTree.h"
#include "AuditCollection.h"
#include "audit/AuditWriterPool.h"
#include "environment/ControlSignals.h"
#include "DebugCapture.h"
#include "PlatformOverride.h"
#include "audit/ReporterIdentity.h"
#include "audit/UDiskAlert.h"

namespace {

using namespace zr::test;

HANDLE g_gate = nullptr;  // a semaphore: one unit lets one held writer on
volatile LONG g_largestStack = 0;

// The address space reserved for the calling thread's stack.
LONG StackReservation() {
  MEMORY_BASIC_INFORMATION region = {};
  const int local = 0;
  ::VirtualQuery(&local, &region, sizeof(region));
  const auto* tib = reinterpret_cast<const NT_TIB*>(::NtCurrentTeb());
  return static_cast<LONG>(static_cast<const char*>(tib->StackBase) - static_cast<const char*>(region.AllocationBase));
}

DWORD WINAPI NoteStack(LPVOID out) {
  *static_cast<LONG*>(out) = StackReservation();
  return 0;
}

// The reservation that a thread started with `bytes` and `flags` gets here.
LONG ReservationOfAThreadStartedWith(SIZE_T bytes, DWORD flags) {
  LONG reserved = 0;
  HANDLE thread = ::CreateThread(nullptr, bytes, &NoteStack, &reserved, flags, nullptr);
  if (thread == nullptr) return 0;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return reserved;
}

UINT GatedTempFileName(HANDLE folder, LPCWSTR prefix, ACCESS_MASK access, ULONG share, LPWSTR name, HANDLE& file) {
  const LONG stack = StackReservation();
  for (LONG seen = g_largestStack; stack > seen; seen = g_largestStack) {
    ::InterlockedCompareExchange(&g_largestStack, stack, seen);
  }
  ::WaitForSingleObject(g_gate, INFINITE);
  return zr::RealAuditCalls().createTempFile(folder, prefix, access, share, name, file);
}

const void* PoolRoutine() { return reinterpret_cast<const void*>(&zr::AuditWriterPoolThread); }

class AuditWriterPoolTest : public ::testing::Test {
 protected:
  AuditWriterPoolTest() {
    zr::ModuleReporterIdentity() = {};
    tree.enableDebug(L"Debug");
    tree.makeFolder(L"Logs\\AuditLog");
    tree.makeFolder(L"Config");
    folder = tree.path(L"Logs\\AuditLog");
    WriteUtf16File(tree.localSet() + L"\\Local.ini", L"[Setting]\r\nTempPath=" + tree.path(L"Logs") + L"\r\n");
    WriteUtf16File(tree.path(L"Config\\QDComm.ini"), L"[Communication]\r\nuser=alice\r\n");
    platform.clockIs(1709647629, MakeLocalTime(2024, 3, 5, 14, 7, 9));
    g_gate = ::CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
    zr::AuditCalls().createTempFile = &GatedTempFileName;
    // Auto-reset and the test's own: one wait takes one setting.
    signal = ::CreateEventW(nullptr, FALSE, FALSE, zr::AuditLogSignal);
  }
  ~AuditWriterPoolTest() override {
    // Whatever a failed test left held goes on, and ends, before the
    // folders and the seam go.
    ::ReleaseSemaphore(g_gate, 0x10000, nullptr);
    WaitForAuditWriters();
    ::CloseHandle(g_gate);
    ::CloseHandle(signal);
    zr::ModuleReporterIdentity() = {};
  }
  void raise(int serial) {
    zr::ReportUDiskAlert(L"VID_1234", L"PID_ABCD", std::to_wstring(serial), zr::kActionUnplug);
  }
  // Waits until `count` pooled writers are held in the gate.
  bool heldWriters(int count) const {
    for (int i = 0; i < 500 && CountThreadsStartedAt(PoolRoutine()) < count; ++i) ::Sleep(10);
    return CountThreadsStartedAt(PoolRoutine()) == count;
  }

  AgentTree tree;
  DebugCapture capture;
  PlatformOverride platform;
  std::wstring folder;
  HANDLE signal = nullptr;
};

TEST_F(AuditWriterPoolTest, HeldWritersStayWithinEightThreadsAndEveryQueuedRecordArrivesWithItsSignal) {
  const int baseline = CountProcessThreads();
  int most = baseline;
  for (int i = 0; i < 100; ++i) {
    raise(i);
    most = std::max(most, CountProcessThreads());
  }
  ASSERT_TRUE(heldWriters(static_cast<int>(zr::kMaxAuditWriters)));
  most = std::max(most, CountProcessThreads());
  std::printf("100 records raised with the writers held: %d threads at most, baseline %d\n", most, baseline);
  EXPECT_LE(most, baseline + 8);
  EXPECT_TRUE(ListFiles(folder, L"*.xml").empty());
  // Each writer's stack is a small reservation: as small as a thread asking
  // for 64 KiB reserved gets, and less than a thread of the default size.
  // Windows reserves the 64 KiB; Wine 8 raises every reservation to at least
  // 1 MiB, which is still half the default of this program's image.
  const LONG small = ReservationOfAThreadStartedWith(64 * 1024, STACK_SIZE_PARAM_IS_A_RESERVATION);
  const LONG standard = ReservationOfAThreadStartedWith(0, 0);
  std::printf("writer stack reservation: %ld bytes (64 KiB asked: %ld, default: %ld)\n",
              static_cast<long>(g_largestStack), static_cast<long>(small), static_cast<long>(standard));
  EXPECT_GT(g_largestStack, 0);
  EXPECT_LE(g_largestStack, small);
  EXPECT_LT(g_largestStack, standard);

  // One writer on at a time: each job sets the collector's event once.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(::ReleaseSemaphore(g_gate, 1, nullptr));
    ASSERT_EQ(::WaitForSingleObject(signal, 20000), WAIT_OBJECT_0) << "job " << i;
  }
  EXPECT_EQ(::WaitForSingleObject(signal, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(WaitForAuditWriters());
  EXPECT_LE(CountProcessThreads(), baseline);

  std::set<std::wstring> serials;
  for (const std::wstring& name : ListFiles(folder, L"*.xml")) {
    const CollectedFile file = ReadAuditFile(folder + L"\\" + name);
    ASSERT_EQ(file.records.size(), 1u);
    const std::wstring serial = file.records[0].field(L"SerialNumber");
    EXPECT_EQ(file.bytes, LaidOutAlertFile(L"20240305140709", L"alice", L"VID_1234", L"PID_ABCD", serial, L"拔出"));
    serials.insert(serial);
  }
  EXPECT_EQ(serials.size(), 100u);
  EXPECT_TRUE(ListFiles(folder, L"*.tmp").empty());
  EXPECT_TRUE(capture.lines().empty());
}

// The limits as the integration guide states them, 8 writers and 1,024
// waiting records, written out here rather than taken from the constants, so
// that a changed constant fails.
TEST_F(AuditWriterPoolTest, ARecordBeyondAFullQueueIsDroppedWithItsLine) {
  const int waiting = 1024;
  const int accepted = 8 + waiting;
  for (int i = 0; i < accepted; ++i) raise(i);
  EXPECT_TRUE(capture.lines().empty());
  raise(accepted);  // the 1,025th waiting record
  EXPECT_EQ(capture.lines(),
            std::vector<std::wstring>{L"KVR ReportUDiskAlert writer queue full, record not written\r\n"});

  ASSERT_TRUE(::ReleaseSemaphore(g_gate, accepted, nullptr));
  ASSERT_TRUE(WaitForAuditWriters());
  std::set<std::wstring> serials;
  for (const std::wstring& name : ListFiles(folder, L"*.xml")) {
    serials.insert(ReadAuditFile(folder + L"\\" + name).records.at(0).field(L"SerialNumber"));
  }
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(accepted));
  EXPECT_EQ(serials.count(std::to_wstring(accepted)), 0u);
  EXPECT_EQ(capture.lines().size(), 1u);
}

}  // namespace
