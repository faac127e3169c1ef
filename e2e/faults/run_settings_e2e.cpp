// The settings a run puts in force: none when the start-up fails, and the
// timer resolution and its throttling opt-out around the message loop.
#include "faults_fixture.h"

namespace faults_e2e {

// A start-up that fails puts none of the run's settings in force: the
// screen-saver parameter, which nothing sets back, stays as it was. The poll
// thread it asked for was a plain one, with the default stack size (on
// Windows a size of its own would be committed) and running at once.
TEST_F(Faults, FailedStartUpLeavesTheSettingsAsTheyWere) {
  const ResetsBlockedKept kept;
  SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, TRUE, nullptr, 0);
  ASSERT_EQ(ResetsBlockedAsANewProcessSees(), static_cast<DWORD>(TRUE));
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"thread-fail");
  ASSERT_NE(process, nullptr);
  bool shown = true;
  EXPECT_EQ(WatchUntilExit(process, APPEAR_WITHIN_MS, &shown), 0u);
  EXPECT_FALSE(shown);
  EXPECT_EQ(ResetsBlockedAsANewProcessSees(), static_cast<DWORD>(TRUE))
      << "the failed start set the screen-saver parameter";
  const std::vector<Request> threads = Of("THREAD");
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].threadStack, 0u);
  EXPECT_EQ(threads[0].threadFlags, 0u);
}

// The 1 ms timer resolution is asked for before the message loop and given
// back after it, and the opt-out of the timer throttling of hidden windows
// names this process with the record's current version, the timer-resolution
// bit in its control mask and none in its state mask.
TEST_F(Faults, TimerSettingsSpanTheMessageLoop) {
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"log-start");
  ASSERT_NE(process, nullptr);
  const DWORD pid = pids_.back();
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  Send(window, WM_NULL);
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);

  std::vector<std::string> order;
  std::vector<std::string> throttle;
  for (const Request& r : Log()) {
    if (r.op == "TIMER" || r.op == "LOOP") {
      std::string entry = r.op;
      for (const std::string& arg : r.args) entry += " " + arg;
      order.push_back(entry);
    }
    if (r.op == "THROTTLE") {
      order.push_back(r.op);
      throttle = r.args;
    }
    if (r.op == "DELETE") order.push_back(r.op);
  }
  const std::string begun = "TIMER begin 1 " + std::to_string(TIMERR_NOERROR);
  const std::string ended = "TIMER end 1 " + std::to_string(TIMERR_NOERROR);
  EXPECT_EQ(order, (std::vector<std::string>{begun, "THROTTLE", "LOOP first", "DELETE",
                                             "LOOP end 0", ended}));
  ASSERT_GE(throttle.size(), 6u);
  EXPECT_EQ(throttle[0], std::to_string(pid)) << "the process named";
  EXPECT_EQ(throttle[1], std::to_string(static_cast<int>(ProcessPowerThrottling)));
  EXPECT_EQ(throttle[2], std::to_string(sizeof(PROCESS_POWER_THROTTLING_STATE))) << "record size";
  EXPECT_EQ(throttle[3], std::to_string(PROCESS_POWER_THROTTLING_CURRENT_VERSION)) << "Version";
  EXPECT_EQ(throttle[4], std::to_string(PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION))
      << "ControlMask";
  EXPECT_EQ(throttle[5], "0") << "StateMask";
}

}  // namespace faults_e2e
