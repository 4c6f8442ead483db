// The long run: the control loop's real pass again and again over the real
// agent tree, INI files, events, writer threads and debug channel, with a
// fake device tree of two USB sticks and the pauses recorded instead of
// slept. Every pass raises two alerts; the test collects and removes their
// files as the agent's collector would and holds the process's handles,
// threads and private memory flat.
//
// ZR_SOAK_PASSES sets the number of passes (the test command's short run
// leaves it at 300; scripts/soak.sh runs 10,000). The figures are printed at
// the start, at every tenth of the run and at the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LoopPassRig.h"
#include "ProcessFigures.h"

namespace {

using namespace zr::test;
using Pauses = std::vector<unsigned long>;

int PassesWanted() {
  wchar_t text[16] = {};
  if (::GetEnvironmentVariableW(L"ZR_SOAK_PASSES", text, 16) == 0) return 300;
  const int passes = _wtoi(text);
  return passes > 0 ? passes : 300;
}

// The three kinds of pass the run cycles through; all of them reach the scan.
enum class PassKind {
  kBlocking,      // the online policy blocks USB storage and the phone flag is on
  kRefusing,      // the online policy refuses the block (Enable 0)
  kFilesMissing,  // no type file and no whitelist file: the offline policy and a new whitelist
};

struct Expected {
  const wchar_t* block;
  const wchar_t* phone;
};

Expected Prepare(LoopPassRig& rig, PassKind kind) {
  switch (kind) {
    case PassKind::kBlocking:
      rig.setPolicyType(L"online");
      rig.writePolicy(LoopPassRig::Policy(true, 4, true), L"online");
      return {L"1", L"1"};
    case PassKind::kRefusing:
      rig.setPolicyType(L"online");
      rig.writePolicy(LoopPassRig::Policy(false, 4, false), L"online");
      return {L"0", L"0"};
    case PassKind::kFilesMissing:
      rig.setPolicyType(L"");
      ::DeleteFileW(rig.whiteList().c_str());
      return {L"1", L"0"};
  }
  return {};
}

// Everything one pass must have done; empty when it did.
std::string CheckPass(const LoopPassRig& rig, const PassRecord& pass, const Expected& expected) {
  if (!pass.goesOn) return "the loop ended";
  if (!pass.writersEnded) return "writer threads still run";
  if (pass.pauses != Pauses{5000, 3000}) return "the pass lost its cadence";
  if (!pass.usbSignal || !pass.phoneSignal) return "a control signal was not set";
  if (!pass.collectorSignal) return "the collector was not woken";
  if (rig.whiteListValue(L"ZrDeviceWhite", L"IS_DISABLE_USB") != expected.block ||
      rig.whiteListValue(L"REMOVABLE_MEDIA_CTRL", L"UsbPhoneCtrl") != expected.phone) {
    return "the whitelist holds the wrong flags";
  }
  if (pass.alertLines() != 2) return "not two alert lines";
  if (pass.lossLines() != 0 || pass.linesWith(L"打开日志信号失败") != 0) return "a writer reported a failure";
  if (pass.files.size() != 2 || !pass.strays.empty()) return "not two audit files and nothing else";
  return LoopPassRig::CheckAlertFiles(pass);
}

void Print(int pass, const ProcessFigures& figures) {
  std::printf("soak after %5d passes: %s\n", pass, Describe(figures).c_str());
  std::fflush(stdout);
}

TEST(SoakTest, PassesLeaveEveryFileCollectedAndTheProcessFlat) {
  const int passes = PassesWanted();
  const int every = passes >= 10 ? passes / 10 : 1;
  LoopPassRig rig;
  rig.writePolicy(LoopPassRig::Policy(true, 4, false), L"offline");
  const PassKind kinds[] = {PassKind::kBlocking, PassKind::kRefusing, PassKind::kFilesMissing};

  const ProcessFigures start = MeasureProcess();
  Print(0, start);
  ProcessFigures warm;
  std::vector<ProcessFigures> later;
  int collected = 0;
  for (int n = 1; n <= passes; ++n) {
    const Expected expected = Prepare(rig, kinds[(n - 1) % 3]);
    const PassRecord pass = rig.runPass();
    const std::string wrong = CheckPass(rig, pass, expected);
    ASSERT_EQ(wrong, "") << "pass " << n << ": " << pass.describe();
    collected += static_cast<int>(pass.files.size());
    if (n % every == 0 || n == passes) {
      const ProcessFigures now = MeasureProcess();
      Print(n, now);
      if (n == every) {
        warm = now;
      } else {
        later.push_back(now);
      }
    }
  }
  std::printf("soak: %d passes, %d alerts, %d audit files collected complete, 0 lost\n", passes, 2 * passes,
              collected);
  EXPECT_EQ(collected, 2 * passes);

  // After the first tenth (the warm-up: Wine starts its own threads and the
  // heap takes its working size lazily), nothing may grow: not one handle or
  // thread, less than 1 MiB of committed private memory, and less than 16 KiB
  // of heap in use, at any later figure. A lost handle, thread, job or
  // document per pass would add hundreds to thousands of handles or threads
  // and megabytes of memory; the heap's bound is under 2 bytes a pass over
  // 9,000 passes (under 60 over the short run's 270), below any block the
  // module allocates. Committed pages grow only in the heap's large steps, so
  // they are the coarse check and the heap's busy blocks the fine one.
  for (const ProcessFigures& f : later) {
    EXPECT_LE(f.handles, warm.handles) << Describe(f) << " against " << Describe(warm);
    EXPECT_LE(f.threads, warm.threads) << Describe(f) << " against " << Describe(warm);
    EXPECT_LT(f.privateBytes, warm.privateBytes + 1024 * 1024) << Describe(f) << " against " << Describe(warm);
    EXPECT_LT(f.heapBytes, warm.heapBytes + 16 * 1024) << Describe(f) << " against " << Describe(warm);
  }
}

}  // namespace
