// The poll loop: pacing on the schedule mark, the elapsed times it hands on,
// the stop and disabled flags, the enable gesture, and releasing what is held.
#include <gtest/gtest.h>

#include <numeric>

#include "buttons.h"
#include "fake_platform.h"
#include "foreground.h"
#include "messages.h"
#include "motion.h"
#include "poll_loop.h"
#include "poll_script.h"

namespace {

using fake::CallKind;
using fake::Frame;

using pollscript::Cycles;
using pollscript::Event;
using pollscript::Sleeps;
using pollscript::Unplugged;
using pollscript::Wheeling;

// Read before any test runs (both flags are constant-initialised): mapping
// starts enabled and no stop is pending.
const LONG START_FLAGS[] = {g_disabled.load(), g_stopRequested.load()};

TEST(PollLoopStart, MappingIsOnAndNoStopIsPendingAtProcessStart) {
  EXPECT_EQ(START_FLAGS[0], 0) << "g_disabled";
  EXPECT_EQ(START_FLAGS[1], 0) << "g_stopRequested";
}

class PollLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
};

TEST_F(PollLoopTest, FirstCycleWorksOnePeriodAfterStartWithNoElapsedTime) {
  fake::PlayFrames({Wheeling(), Wheeling(), Wheeling()});
  EXPECT_EQ(fake::RunPollThread(), 0u);
  const auto cycles = Cycles();
  ASSERT_GE(cycles.size(), 3u);
  EXPECT_EQ(cycles[0].readAt, 1016u);
  EXPECT_EQ(cycles[0].elapsed, 0);
  EXPECT_EQ(cycles[1].readAt, 1032u);
  EXPECT_EQ(cycles[1].elapsed, 16);
  EXPECT_EQ(cycles[2].readAt, 1048u);
  EXPECT_EQ(cycles[2].elapsed, 16);
}

TEST_F(PollLoopTest, ALateCycleRunsAtOnceAndRestartsTheScheduleWithoutABurst) {
  // The second cycle's work takes 40 ms, the third's 3 ms.
  fake::PlayFrames({Wheeling(0, 0), Wheeling(0, 40), Wheeling(0, 3), Wheeling(), Wheeling()});
  fake::RunPollThread();
  const auto cycles = Cycles();
  ASSERT_GE(cycles.size(), 5u);
  const DWORD reads[] = {1016, 1032, 1072, 1088, 1104};
  const long elapsed[] = {0, 16, 56, 3, 13};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cycles[i].readAt, reads[i]) << "cycle " << i;
    EXPECT_EQ(cycles[i].elapsed, elapsed[i]) << "cycle " << i;
  }
  // No sleep at all before the late cycle's successor, one period after it.
  const auto sleeps = Sleeps();
  ASSERT_GE(sleeps.size(), 5u);
  EXPECT_EQ(std::vector<DWORD>(sleeps.begin(), sleeps.begin() + 5),
            (std::vector<DWORD>{16, 16, 13, 16, 16}));
}

TEST_F(PollLoopTest, PacingHoldsAcrossTheClockWrap) {
  fake::Reset(0xFFFFFF00u);
  std::vector<Frame> frames(40, Wheeling());
  frames[10].workMs = 7;
  frames[20].workMs = 30;
  fake::PlayFrames(frames);
  fake::RunPollThread();
  const auto cycles = Cycles();
  ASSERT_EQ(cycles.size(), 41u);
  long total = 0;
  for (size_t i = 1; i < 40; ++i) {
    total += cycles[i].elapsed;
    const DWORD gap = cycles[i].readAt - cycles[i - 1].readAt;
    EXPECT_EQ(gap, i == 21 ? 30u : 16u) << "cycle " << i << " read at " << cycles[i].readAt;
  }
  for (DWORD sleep : Sleeps()) EXPECT_LE(sleep, POLL_PERIOD_MS);
  // Elapsed times add up exactly to the clock time between the readings.
  EXPECT_EQ(static_cast<DWORD>(total), static_cast<DWORD>(cycles[39].readAt - cycles[0].readAt));
  EXPECT_LT(cycles[39].readAt, 0x1000u) << "the run crossed the wrap";
}

// Sleep may wake a little before the clock shows the due time; the next
// reading then lies just behind the mark and must still wait, never read
// back to back with the previous cycle.
TEST_F(PollLoopTest, ASleepThatWakesEarlyStillWaitsForTheDueTime) {
  const struct {
    DWORD start;
    DWORD early;
  } cases[] = {{1000, 1}, {1000, 2}, {1000, 15}, {0xFFFFFF00u, 1}};
  for (const auto& c : cases) {
    fake::Reset(c.start);
    fake::SetEarlyWake(c.early);
    fake::PlayFrames(std::vector<Frame>(30, Wheeling()));
    fake::RunPollThread();
    const auto cycles = Cycles();
    ASSERT_EQ(cycles.size(), 31u);
    EXPECT_EQ(cycles[0].readAt, c.start + 16 - c.early) << "early " << c.early;
    for (size_t i = 1; i < cycles.size(); ++i) {
      EXPECT_EQ(cycles[i].readAt - cycles[i - 1].readAt, 16u)
          << "early " << c.early << " cycle " << i;
      // Each cycle hands on the span since the previous reading.
      const long elapsed = i == 1 ? 16 - long(c.early) : 16;
      if (i < 30) {
        EXPECT_EQ(cycles[i].elapsed, elapsed) << "early " << c.early << " cycle " << i;
      }
    }
    for (DWORD sleep : Sleeps()) {
      EXPECT_GE(sleep, 1u);
      EXPECT_LE(sleep, 2 * POLL_PERIOD_MS - 1) << "early " << c.early;
    }
  }
}

// A clock that steps back by a period or more restarts the schedule from
// its reading: one period's sleep, not a wait for the old mark. After an
// empty read the wait for the next check runs out and the read follows at
// once, even though the clock still lies behind that empty read.
TEST_F(PollLoopTest, AClockThatStepsBackRestartsTheSchedule) {
  const struct {
    DWORD back;  // ms the clock steps back after the third read
    bool empty;  // the third read finds no controller
    std::vector<DWORD> reads;
  } cases[] = {
      {100, false, {1016, 1032, 1048, 964, 980, 996}},
      {16, false, {1016, 1032, 1048, 1048, 1064, 1080}},
      {1100, true, {1016, 1032, 1048, 948, 964, 980}},
  };
  for (const auto& c : cases) {
    fake::Reset();
    std::vector<Frame> frames(6, Wheeling());
    if (c.empty) frames[2] = Unplugged();
    frames[2].workMs = 0u - c.back;
    fake::PlayFrames(frames);
    fake::RunPollThread();
    const auto cycles = Cycles();
    ASSERT_EQ(cycles.size(), 7u) << "back " << c.back;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(cycles[i].readAt, c.reads[i]) << "back " << c.back << ", cycle " << i;
    for (DWORD sleep : Sleeps()) EXPECT_EQ(sleep, POLL_PERIOD_MS) << "back " << c.back;
  }
}

TEST_F(PollLoopTest, NoControllerMeansNoOutputAndNoDrainButTheStopIsHonoured) {
  std::vector<Frame> frames(5, Unplugged());
  fake::PlayFrames(frames);
  EXPECT_EQ(fake::RunPollThread(), 0u);
  EXPECT_TRUE(fake::CallsOf(CallKind::SendInput).empty());
  EXPECT_TRUE(fake::CallsOf(CallKind::GetKeystroke).empty());
  // The stop comes with the sixth read; it ends the wait that follows at
  // once, and the thread returns when that read's period is over.
  const auto& calls = fake::Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3].kind, CallKind::GetState);
  EXPECT_EQ(calls[calls.size() - 2].kind, CallKind::Wait);
  EXPECT_EQ(calls.back().kind, CallKind::Sleep);
  EXPECT_LE(calls.back().value, POLL_PERIOD_MS);
}

TEST_F(PollLoopTest, AReconnectedControllerHandsOnOnePeriodNotTheGap) {
  std::vector<Frame> frames = {Wheeling()};
  frames.insert(frames.end(), 200, Unplugged());
  frames.push_back(Wheeling());
  fake::PlayFrames(frames);
  fake::RunPollThread();
  const auto cycles = Cycles();
  EXPECT_EQ(cycles[201].elapsed, 16);
}

TEST_F(PollLoopTest, StopFlagEndsTheThreadBeforeTheNextRead) {
  Frame stopping = Wheeling();
  stopping.onRead = [] { g_stopRequested = 1; };
  fake::PlayFrames({Wheeling(), stopping, Wheeling()});
  EXPECT_EQ(fake::RunPollThread(), 0u);
  EXPECT_EQ(fake::CallsOf(CallKind::GetState).size(), 2u);
  EXPECT_EQ(fake::Calls().back().kind, CallKind::Sleep);
}

TEST_F(PollLoopTest, GestureSendsOneMessageAndMappingWaitsForBothReleased) {
  const WORD START = XINPUT_GAMEPAD_START, BACK = XINPUT_GAMEPAD_BACK;
  g_disabled = 1;
  fake::PlayFrames({Wheeling(START), Wheeling(BACK), Wheeling(START | BACK), Wheeling(START | BACK),
                    Wheeling(START), Wheeling(BACK), Wheeling(0), Wheeling(START | BACK)});
  fake::RunPollThread(fake::Window(5));
  const auto messages = fake::CallsOf(CallKind::SendMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].window, fake::Window(5));
  EXPECT_EQ(messages[0].message, WMU_GESTURE_ENABLE);
  EXPECT_EQ(messages[0].wParam, 0u);
  EXPECT_EQ(messages[0].lParam, 0);
  EXPECT_EQ(g_disabled, 0);
  const auto cycles = Cycles();
  const long mapped[] = {-1, -1, -1, -1, -1, -1, 16, 16};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cycles[i].elapsed, mapped[i]) << "cycle " << i;
}

TEST_F(PollLoopTest, GestureWhileMappingIsOnlyTwoButtons) {
  Frame both = Wheeling(XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_BACK);
  both.keystrokes = {Event(VK_PAD_START, XINPUT_KEYSTROKE_KEYDOWN),
                     Event(VK_PAD_BACK, XINPUT_KEYSTROKE_KEYDOWN)};
  fake::PlayFrames({both, Wheeling(XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_BACK)});
  fake::RunPollThread();
  EXPECT_TRUE(fake::CallsOf(CallKind::SendMessage).empty());
  std::vector<WORD> keys;
  for (const INPUT& input : fake::Inputs()) {
    if (input.type == INPUT_KEYBOARD) keys.push_back(input.ki.wVk);
  }
  // Pressed, then released as the thread ends.
  EXPECT_EQ(keys, (std::vector<WORD>{VK_RETURN, VK_BACK, VK_RETURN, VK_BACK}));
}

TEST_F(PollLoopTest, ReenabledFromTheTrayMapsAtOnceEvenWithStartHeld) {
  g_disabled = 1;
  Frame reenable = Wheeling(XINPUT_GAMEPAD_START);
  reenable.onRead = [] { g_disabled = 0; };
  fake::PlayFrames({Wheeling(XINPUT_GAMEPAD_START), reenable, Wheeling(XINPUT_GAMEPAD_START)});
  fake::RunPollThread();
  const auto cycles = Cycles();
  EXPECT_EQ(cycles[0].elapsed, -1);
  EXPECT_EQ(cycles[1].elapsed, 16) << "the flag is read after the controller, in the same cycle";
  EXPECT_EQ(cycles[2].elapsed, 16);
  EXPECT_TRUE(fake::CallsOf(CallKind::SendMessage).empty());
}

TEST_F(PollLoopTest, ACycleThatDoesNotMapTouchesNeitherQueueNorForegroundWatch) {
  fake::AddProcess(9, L"EHShell.exe");
  fake::AddWindow(fake::Window(3), nullptr, 9);
  fake::SetFocus(fake::Window(3));
  g_disabled = 1;
  Frame keyed = Wheeling();
  keyed.keystrokes = {Event(VK_PAD_A, XINPUT_KEYSTROKE_KEYDOWN)};
  fake::PlayFrames({keyed, keyed});
  fake::RunPollThread();
  EXPECT_TRUE(fake::CallsOf(CallKind::GetKeystroke).empty());
  EXPECT_EQ(fake::OpenProcessCalls(), 0);
  EXPECT_EQ(fake::Poll().foreground.lastTopLevel, nullptr);
}

// The loop hands the motion the conditioned sticks, each axis its own: raw
// readings from the conditioning tables drive exactly what their conditioned
// values drive when given to the motion directly.
TEST_F(PollLoopTest, MotionSeesTheConditionedSticks) {
  Frame raw;
  raw.pad.sThumbLX = 30000;  // the pair conditions to (29657, 9885)
  raw.pad.sThumbLY = 10000;
  raw.pad.sThumbRX = 30000;   // conditions to 29126
  raw.pad.sThumbRY = -20000;  // conditions to -15968
  fake::SetFocus(fake::Window(2));
  fake::PlayFrames(std::vector<Frame>(20, raw));
  fake::RunPollThread();
  std::vector<fake::Call> looped;
  for (const fake::Call& call : fake::Calls()) {
    if (call.kind == CallKind::SendInput || call.kind == CallKind::PostMessage)
      looped.push_back(call);
  }

  fake::Reset();
  fake::SetFocus(fake::Window(2));
  XINPUT_STATE conditioned = {};
  conditioned.Gamepad.sThumbLX = 29657;
  conditioned.Gamepad.sThumbLY = 9885;
  conditioned.Gamepad.sThumbRX = 29126;
  conditioned.Gamepad.sThumbRY = -15968;
  for (int cycle = 0; cycle < 20; ++cycle)
    EmitAnalogOutput(fake::Poll(), cycle == 0 ? 0 : 16, conditioned);
  std::vector<fake::Call> direct;
  for (const fake::Call& call : fake::Calls()) {
    if (call.kind == CallKind::SendInput || call.kind == CallKind::PostMessage)
      direct.push_back(call);
  }

  ASSERT_EQ(looped.size(), direct.size());
  ASSERT_GT(direct.size(), 40u) << "pointer, wheel and tilt all sent";
  for (size_t i = 0; i < direct.size(); ++i) {
    EXPECT_EQ(looped[i].kind, direct[i].kind) << "call " << i;
    EXPECT_EQ(looped[i].input.mi.dx, direct[i].input.mi.dx) << "call " << i;
    EXPECT_EQ(looped[i].input.mi.dy, direct[i].input.mi.dy) << "call " << i;
    EXPECT_EQ(looped[i].input.mi.mouseData, direct[i].input.mi.mouseData) << "call " << i;
    EXPECT_EQ(looped[i].wParam, direct[i].wParam) << "call " << i;
  }
}

// Media mode is decided before the cycle's button events are mapped, and
// the buttons go out before that cycle's motion.
TEST_F(PollLoopTest, ACycleWatchesTheFrontThenMapsButtonsThenMoves) {
  fake::AddProcess(9, L"C:\\Program Files\\Media\\EHShell.exe");
  fake::AddWindow(fake::Window(3), nullptr, 9);
  Frame press;
  press.pad.sThumbLX = 32767;
  press.keystrokes = {Event(VK_PAD_RSHOULDER, XINPUT_KEYSTROKE_KEYDOWN)};
  // The media shell comes to the front as this reading is taken.
  press.onRead = [] { fake::SetFocus(fake::Window(3)); };
  Frame moving;
  moving.pad.sThumbLX = 32767;
  fake::PlayFrames({moving, press});
  fake::RunPollThread();
  std::vector<INPUT> second;
  bool inSecond = false;
  int reads = 0;
  for (const fake::Call& call : fake::Calls()) {
    if (call.kind == CallKind::GetState) inSecond = ++reads == 2;
    if (inSecond && call.kind == CallKind::SendInput) second.push_back(call.input);
  }
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].type, DWORD(INPUT_KEYBOARD));
  EXPECT_EQ(second[0].ki.wVk, VK_MEDIA_NEXT_TRACK);
  EXPECT_EQ(second[1].type, DWORD(INPUT_MOUSE));
  EXPECT_EQ(second[1].mi.dwFlags, DWORD(MOUSEEVENTF_MOVE));
}

// Cycles without output keep the motion's remainders: a failed read, a
// disabled cycle and one still waiting for the gesture's release.
TEST_F(PollLoopTest, RemaindersSurviveCyclesThatDoNotMap) {
  const struct {
    const char* name;
    std::function<Frame()> pause;
  } cases[] = {
      {"controller gone", [] { return Unplugged(); }},
      {"disabled",
       [] {
         Frame frame;
         frame.onRead = [] { g_disabled = 1; };
         return frame;
       }},
      {"awaiting release",
       [] {
         Frame frame;
         frame.pad.wButtons = GESTURE_BUTTONS;
         frame.onRead = [] { g_disabled = 1; };  // the gesture, then still held
         return frame;
       }},
  };
  for (const auto& c : cases) {
    fake::Reset();
    Frame slow;
    slow.pad.sThumbLX = 16384;  // 1.8 pixels a cycle: a fraction stays behind
    slow.pad.sThumbRY = 16384;
    Frame held = c.pause();
    Frame resume = slow;
    float before[2] = {}, after[2] = {};
    held.onRead = [&, inner = held.onRead] {
      before[0] = fake::Poll().motion.x;
      before[1] = fake::Poll().motion.wheelV;
      if (inner) inner();
    };
    resume.onRead = [&] {
      g_disabled = 0;
      after[0] = fake::Poll().motion.x;
      after[1] = fake::Poll().motion.wheelV;
    };
    fake::PlayFrames({slow, slow, held, held, resume});
    fake::RunPollThread();
    EXPECT_NE(before[0], 0.0f) << c.name;
    EXPECT_NE(before[1], 0.0f) << c.name;
    EXPECT_EQ(after[0], before[0]) << c.name;
    EXPECT_EQ(after[1], before[1]) << c.name;
  }
}

// Disable while the gesture's release is awaited keeps it awaited, and the
// gesture still works from there.
TEST_F(PollLoopTest, DisabledWhileAwaitingReleaseKeepsWaitingAndTakesTheGestureAgain) {
  const WORD START = XINPUT_GAMEPAD_START, BACK = XINPUT_GAMEPAD_BACK;
  g_disabled = 1;
  Frame disable = Wheeling(START);
  disable.onRead = [] { g_disabled = 1; };  // Disable chosen in the tray
  Frame reenable = Wheeling(START);
  reenable.onRead = [] { g_disabled = 0; };  // and chosen again, START still held
  Frame gesture = Wheeling(START | BACK);
  gesture.onRead = [] { g_disabled = 1; };
  fake::PlayFrames({Wheeling(START | BACK), disable, reenable, gesture, Wheeling(0), Wheeling(0)});
  fake::RunPollThread();
  EXPECT_EQ(fake::CallsOf(CallKind::SendMessage).size(), 2u)
      << "the first gesture and the one made while disabled again";
  const auto cycles = Cycles();
  const long mapped[] = {-1, -1, -1, -1, 16, 16};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cycles[i].elapsed, mapped[i]) << "cycle " << i;
}

// What is held is let go in the very cycle that stops mapping, before the
// controller is read again.
TEST_F(PollLoopTest, HeldOutputsAreReleasedWhenMappingStops) {
  const struct {
    const char* name;
    std::function<Frame()> stop;
    size_t releasedBeforeRead;  // 0: as the thread ends
  } cases[] = {
      {"controller gone", [] { return Unplugged(); }, 3},
      {"vanished before the drain",
       [] {
         Frame frame = Wheeling();
         frame.vanishesAfterRead = true;
         frame.keystrokes = {Event(VK_PAD_A, XINPUT_KEYSTROKE_KEYUP)};
         return frame;
       },
       4},
      {"disabled",
       [] {
         Frame frame = Wheeling();
         frame.onRead = [] { g_disabled = 1; };
         return frame;
       },
       3},
      {"thread ends",
       [] {
         Frame frame = Wheeling();
         frame.onRead = [] { g_stopRequested = 1; };
         return frame;
       },
       0},
  };
  for (const auto& c : cases) {
    fake::Reset();
    Frame press = Wheeling();
    press.keystrokes = {Event(VK_PAD_A, XINPUT_KEYSTROKE_KEYDOWN),
                        Event(VK_PAD_RSHOULDER, XINPUT_KEYSTROKE_KEYDOWN),
                        Event(VK_PAD_X, XINPUT_KEYSTROKE_KEYDOWN)};
    fake::PlayFrames({press, c.stop(), Unplugged()});
    fake::RunPollThread();
    std::vector<DWORD> sent;
    size_t reads = 0;
    for (const fake::Call& call : fake::Calls()) {
      if (call.kind == CallKind::GetState) ++reads;
      if (call.kind != CallKind::SendInput) continue;
      const INPUT& input = call.input;
      if (input.type == INPUT_MOUSE && input.mi.dwFlags != MOUSEEVENTF_WHEEL) {
        sent.push_back(input.mi.dwFlags);
      } else if (input.type == INPUT_KEYBOARD) {
        sent.push_back(0x10000 | input.ki.dwFlags);
      } else {
        continue;
      }
      if (sent.size() > 3 && c.releasedBeforeRead != 0) {
        EXPECT_LT(reads, c.releasedBeforeRead) << c.name << ": release " << sent.size() - 3;
      }
    }
    EXPECT_EQ(sent,
              (std::vector<DWORD>{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_XDOWN, 0x10000,
                                  MOUSEEVENTF_LEFTUP, 0x10000 | KEYEVENTF_KEYUP, MOUSEEVENTF_XUP}))
        << c.name;
  }
}

}  // namespace
