// The poll loop without a controller: the empty slot read once a check, a
// device change or the stop cutting the wait short, and the return to 16 ms
// cycles when a read succeeds again.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fake_platform.h"
#include "poll_loop.h"
#include "poll_script.h"

namespace {

using fake::CallKind;
using fake::Frame;
using pollscript::Cycles;
using pollscript::Unplugged;
using pollscript::Wheeling;

constexpr DWORD ACCESS_DENIED = 5;  // a failure other than no controller

// The first script's reads: mapping at 1016, the slot found empty at 1032.
constexpr DWORD FIRST_EMPTY_READ = 1032;

std::vector<Frame> Script(std::initializer_list<std::pair<int, Frame>> runs) {
  std::vector<Frame> frames;
  for (const auto& run : runs) frames.insert(frames.end(), run.first, run.second);
  return frames;
}

std::vector<DWORD> ReadTimes() {
  std::vector<DWORD> reads;
  for (const auto& cycle : Cycles()) reads.push_back(cycle.readAt);
  return reads;
}

class IdleControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
};

TEST_F(IdleControllerTest, TheEmptySlotIsReadOncePerCheckWithOneWaitBetween) {
  const struct {
    const char* name;
    DWORD start;
    DWORD earlyWake;
    DWORD failure;
    DWORD readMs;  // how long each empty read takes
  } cases[] = {
      {"no controller", 1000, 0, ERROR_DEVICE_NOT_CONNECTED, 0},
      {"any other failure", 1000, 0, ACCESS_DENIED, 0},
      {"waits that end early", 1000, 3, ERROR_DEVICE_NOT_CONNECTED, 0},
      {"waits that end a millisecond early", 1000, 1, ERROR_DEVICE_NOT_CONNECTED, 0},
      {"reads that take 300 ms", 1000, 0, ERROR_DEVICE_NOT_CONNECTED, 300},
      {"reads that end a millisecond before the check", 1000, 0, ERROR_DEVICE_NOT_CONNECTED, 999},
      {"across the clock's wrap", 0xFFFFF000u, 0, ERROR_DEVICE_NOT_CONNECTED, 0},
  };
  for (const auto& c : cases) {
    fake::Reset(c.start);
    fake::SetEarlyWake(c.earlyWake);
    Frame empty = Unplugged(c.failure);
    empty.workMs = c.readMs;
    fake::PlayFrames(Script({{1, Wheeling()}, {10, empty}}));
    EXPECT_EQ(fake::RunPollThread(), 0u) << c.name;
    const auto cycles = Cycles();
    ASSERT_EQ(cycles.size(), 12u) << c.name;
    EXPECT_EQ(cycles[1].readAt - cycles[0].readAt, POLL_PERIOD_MS) << c.name;
    for (size_t i = 2; i < cycles.size(); ++i) {
      const DWORD gap = cycles[i].readAt - cycles[i - 1].readAt;
      EXPECT_LE(gap, ABSENT_CHECK_MS) << c.name << ", read " << i;
      EXPECT_GE(gap, ABSENT_CHECK_MS - c.earlyWake) << c.name << ", read " << i;
      EXPECT_EQ(cycles[i].wakeups, 1) << c.name << ", read " << i;
    }
    const double seconds = (cycles.back().readAt - cycles[1].readAt) / 1000.0;
    EXPECT_NEAR((cycles.size() - 2) / seconds, 1.0, 0.005) << c.name << ": empty reads per second";
    for (const fake::Call& wait : fake::CallsOf(CallKind::Wait)) {
      EXPECT_LE(wait.value, ABSENT_CHECK_MS) << c.name;
    }
  }
}

// A device change makes the next cycle read: at once in the middle of the
// wait, at the end of the read's period just after it, and never faster than
// one read a period however many come.
TEST_F(IdleControllerTest, ADeviceChangeMakesTheNextCycleRead) {
  const DWORD R = FIRST_EMPTY_READ;
  const struct {
    const char* name;
    std::vector<LONG> changes;  // ms after the first empty read
    std::vector<DWORD> reads;   // ms after it, the following reads
  } cases[] = {
      {"in the middle of the wait", {400}, {400, 1400, 2400}},
      {"just after the read", {5}, {16, 1016, 2016}},
      {"while the controller was still there", {-10}, {16, 1016, 2016}},
      {"three in a row", {400, 401, 402}, {400, 416, 432}},
      {"one period after the read", {16}, {16, 1016, 2016}},
      {"as the check comes due", {1000}, {1000, 2000, 3000}},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::PlayFrames(Script({{1, Wheeling()}, {4, Unplugged()}}));
    for (LONG change : c.changes) fake::At(R + change, RequestControllerCheck);
    fake::RunPollThread();
    const auto reads = ReadTimes();
    ASSERT_EQ(reads.size(), 6u) << c.name;
    EXPECT_EQ(reads[1], R) << c.name;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(reads[2 + i] - R, c.reads[i]) << c.name << ", read " << 2 + i;
    }
    for (DWORD sleep : pollscript::Sleeps()) EXPECT_GE(sleep, 1u) << c.name;
  }
}

// An empty read that itself took a whole check or more is followed by the
// next one at once: that check is already due.
TEST_F(IdleControllerTest, AnEmptyReadThatTakesAWholeCheckIsFollowedAtOnce) {
  for (DWORD readMs : {ABSENT_CHECK_MS, ABSENT_CHECK_MS + 200}) {
    fake::Reset();
    Frame empty = Unplugged();
    empty.workMs = readMs;
    fake::PlayFrames(Script({{1, Wheeling()}, {3, empty}}));
    fake::RunPollThread();
    const auto reads = ReadTimes();
    ASSERT_EQ(reads.size(), 5u) << readMs;
    for (size_t i = 2; i < reads.size(); ++i) {
      EXPECT_EQ(reads[i] - reads[i - 1], readMs) << readMs << ", read " << i;
    }
    for (const fake::Call& wait : fake::CallsOf(CallKind::Wait)) {
      EXPECT_GE(wait.time, reads.back()) << readMs << ": a wait for a check already due";
    }
  }
}

// However the controller is found again, the read that finds it restarts the
// schedule: 16 ms cycles from there, each handing on one period, the first
// one included, so a held stick never moves by the time spent waiting.
TEST_F(IdleControllerTest, AReconnectResumesTheCyclesAndMovesOnlyOnePeriodsWorth) {
  const struct {
    const char* name;
    LONG change;  // ms after the second empty read; 0: none
    DWORD reconnect;
  } cases[] = {
      {"found by the check", 0, 3032},
      {"found at a device change", 300, 2332},
      {"found at a device change just after a read", 5, 2048},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::PlayFrames(Script({{1, Wheeling()}, {2, Unplugged()}, {4, Wheeling()}}));
    if (c.change != 0) fake::At(2032 + c.change, RequestControllerCheck);
    fake::RunPollThread();
    const auto cycles = Cycles();
    ASSERT_EQ(cycles.size(), 8u) << c.name;
    EXPECT_EQ(cycles[3].readAt, c.reconnect) << c.name;
    for (size_t i = 3; i < 7; ++i) {
      EXPECT_EQ(cycles[i].elapsed, static_cast<long>(POLL_PERIOD_MS)) << c.name << ", cycle " << i;
      if (i > 3) {
        EXPECT_EQ(cycles[i].readAt - cycles[i - 1].readAt, POLL_PERIOD_MS)
            << c.name << ", cycle " << i;
      }
    }
  }
}

TEST_F(IdleControllerTest, TheStopEndsTheWaitWithoutAnotherRead) {
  const DWORD R = FIRST_EMPTY_READ;
  const struct {
    const char* name;
    DWORD stopAt;  // ms after the first empty read
    DWORD seenAt;
  } cases[] = {
      {"in the middle of the wait", 500, 500},
      {"just after the read", 3, POLL_PERIOD_MS},
      {"as the check comes due", ABSENT_CHECK_MS, ABSENT_CHECK_MS},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::PlayFrames(Script({{1, Wheeling()}, {5, Unplugged()}}));
    fake::At(R + c.stopAt, RequestPollStop);
    EXPECT_EQ(fake::RunPollThread(), 0u) << c.name;
    EXPECT_EQ(ReadTimes(), (std::vector<DWORD>{1016, R})) << c.name;
    EXPECT_EQ(timeGetTime() - R, c.seenAt) << c.name << ": the thread's end";
    EXPECT_EQ(fake::StopSetAtSignals(), std::vector<bool>{true}) << c.name;
  }
}

// Without its event the thread cannot wait for a device change, so it reads
// every cycle as it always did, and still sees the stop within a period.
TEST_F(IdleControllerTest, WithoutItsEventTheThreadReadsEveryCycle) {
  fake::SetCreateEventFails(true);
  fake::PlayFrames(Script({{1, Wheeling()}, {40, Unplugged()}}));
  fake::At(1500, RequestPollStop);
  EXPECT_EQ(fake::RunPollThread(), 0u);
  const auto reads = ReadTimes();
  ASSERT_EQ(reads.size(), 31u);
  for (size_t i = 1; i < reads.size(); ++i)
    EXPECT_EQ(reads[i] - reads[i - 1], POLL_PERIOD_MS) << "read " << i;
  EXPECT_LE(timeGetTime() - 1500, POLL_PERIOD_MS);
}

// Disabled with the controller there, every cycle reads: the gesture needs
// it. Only an empty slot waits.
TEST_F(IdleControllerTest, DisabledWithTheControllerThereReadsEveryCycle) {
  g_disabled = 1;
  fake::PlayFrames(Script({{3, Wheeling()},
                           {2, Unplugged()},
                           {3, Wheeling()},
                           {1, Wheeling(XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_BACK)},
                           {1, Wheeling()}}));
  fake::RunPollThread();
  const auto cycles = Cycles();
  ASSERT_EQ(cycles.size(), 11u);
  const DWORD gaps[] = {16, 16, 16, 1000, 1000, 16, 16, 16, 16};
  for (size_t i = 1; i < 10; ++i) {
    EXPECT_EQ(cycles[i].readAt - cycles[i - 1].readAt, gaps[i - 1]) << "read " << i;
  }
  EXPECT_EQ(fake::CallsOf(CallKind::SendMessage).size(), 1u);
  EXPECT_EQ(cycles[9].elapsed, 16) << "mapping once both are released";
}

}  // namespace
