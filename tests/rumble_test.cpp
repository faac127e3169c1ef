// The pad's rumble as a window that blocks input comes in front: started in
// that cycle, stopped in the first cycle RUMBLE_MS later or at once when the
// pad goes, mapping is disabled or the thread ends; never while disabled or
// without a pad, and nothing at all where the library lacks the motor call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "messages.h"
#include "poll_loop.h"
#include "poll_script.h"
#include "rumble.h"

namespace {

using fake::CallKind;
using fake::Frame;
using namespace pollscript;

// A motor call: when, whether it turned the motors on or off, and where it
// came among all calls.
struct Motors {
  DWORD time;
  bool on;
  size_t index;
};

// Every motor call, each checked to set both motors alike, to the rumble's
// speed or to 0.
std::vector<Motors> MotorCalls(const std::string& name) {
  std::vector<Motors> found;
  const std::vector<fake::Call>& calls = fake::Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind != CallKind::SetState) continue;
    const XINPUT_VIBRATION& v = calls[i].vibration;
    EXPECT_EQ(v.wLeftMotorSpeed, v.wRightMotorSpeed) << name << ": the call at " << calls[i].time;
    EXPECT_TRUE(v.wLeftMotorSpeed == 0 || v.wLeftMotorSpeed == RUMBLE_SPEED)
        << name << ": the speed " << v.wLeftMotorSpeed << " at " << calls[i].time;
    found.push_back({calls[i].time, v.wLeftMotorSpeed != 0, i});
  }
  return found;
}

size_t IndexOfNotice(size_t n) {
  const std::vector<fake::Call>& calls = fake::Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == CallKind::PostMessage && calls[i].message == WMU_FOREGROUND_BLOCKED &&
        n-- == 0)
      return i;
  }
  return calls.size();
}

class RumbleTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpDesktop(1000, OTHER_PROGRAM); }
};

// The window comes in front at read 1; it stays there, or something ends
// mapping at read 5. The stop comes in the cycle of the read named, or in the
// cycle after the last read (the stop), or in the first cycle RUMBLE_MS
// after the start (its time).
TEST_F(RumbleTest, OneRumbleForTheTurnStoppedAtItsTimeOrAtTheWayOut) {
  enum class Way { ItsTime, Stop, ControllerGone, Disabled, ClockBack };
  const struct {
    const char* name;
    Way way;
    DWORD clock;   // the clock at start
    DWORD workMs;  // what the turn's cycle takes before the start
  } rows[] = {
      {"its time, a whole number of periods", Way::ItsTime, 1000, 8},
      {"its time, across the clock's wrap", Way::ItsTime, 0xFFFFFFFFu - 100, 0},
      {"the stop", Way::Stop, 1000, 0},
      {"the controller's loss", Way::ControllerGone, 1000, 0},
      {"a disable", Way::Disabled, 1000, 0},
      {"the clock seen to step back", Way::ClockBack, 1000, 0},
  };
  for (const auto& row : rows) {
    SetUpDesktop(row.clock, OTHER_PROGRAM);
    const std::string name = row.name;
    std::vector<Frame> frames(30);
    // A press of Y in the turn's cycle gives it something to hold back, so
    // it looks at the window in front.
    frames[1].onRead = [] { fake::SetFocus(BLOCKING); };
    frames[1].keystrokes = {Event(VK_PAD_Y, XINPUT_KEYSTROKE_KEYDOWN),
                            Event(VK_PAD_Y, XINPUT_KEYSTROKE_KEYUP)};
    frames[1].workMs = row.workMs;
    switch (row.way) {
      case Way::Stop:
        frames[5].onRead = [] { g_stopRequested = 1; };
        break;
      case Way::ControllerGone:
        frames[5] = Unplugged();
        break;
      case Way::Disabled:
        frames[5].onRead = [] { g_disabled = 1; };
        break;
      case Way::ClockBack:
        frames[4].workMs = 0u - 64;
        break;
      case Way::ItsTime:
        break;
    }
    fake::PlayFrames(frames);
    EXPECT_EQ(fake::RunPollThread(), 0u) << name;

    const std::vector<DWORD> reads = ReadTimes();
    const std::vector<Motors> motors = MotorCalls(name);
    ASSERT_EQ(motors.size(), 2u) << name << ": one start and one stop";
    EXPECT_TRUE(motors[0].on && !motors[1].on) << name;
    // Straight after the notice to the UI thread, in the cycle of the turn.
    EXPECT_EQ(motors[0].index, IndexOfNotice(0) + 1) << name;
    EXPECT_EQ(motors[0].time, reads[1] + row.workMs) << name;
    switch (row.way) {
      case Way::ItsTime:
        EXPECT_GE(motors[1].time - motors[0].time, RUMBLE_MS) << name;
        EXPECT_LT(motors[1].time - motors[0].time, RUMBLE_MS + POLL_PERIOD_MS) << name;
        break;
      case Way::Stop:
        // The thread's last cycle reads nothing.
        EXPECT_EQ(reads.size(), 6u) << name;
        EXPECT_GT(motors[1].time, reads[5]) << name;
        EXPECT_EQ(motors[1].index, fake::Calls().size() - 1) << name;
        break;
      case Way::ControllerGone:
      case Way::Disabled:
        EXPECT_EQ(motors[1].time, reads[5]) << name;
        break;
      // The cycle that sees it ends the rumble.
      case Way::ClockBack:
        EXPECT_EQ(motors[1].time, reads[4] - 64) << name;
        break;
    }
    EXPECT_FALSE(fake::PadRumbling()) << name;
  }
}

// Each turn to a window that blocks input starts one, while none runs: not
// again while the window stays in front, and the pad gets a start and a stop
// by turns.
TEST_F(RumbleTest, OnceForEachTurnWhileNoneRuns) {
  std::vector<Frame> frames(60);
  const struct {
    size_t read;
    HWND focus;
  } moves[] = {
      {1, BLOCKING}, {5, OTHER_PROGRAM}, {20, BLOCKING}, {22, OTHER_BLOCKING}, {40, OTHER_PROGRAM}};
  for (const auto& move : moves) {
    const HWND focus = move.focus;
    frames[move.read].onRead = [focus] { fake::SetFocus(focus); };
    // Something to send or hold back, so that the cycle looks.
    frames[move.read].keystrokes = {Event(VK_PAD_Y, XINPUT_KEYSTROKE_KEYDOWN),
                                    Event(VK_PAD_Y, XINPUT_KEYSTROKE_KEYUP)};
  }
  fake::PlayFrames(frames);
  fake::RunPollThread();
  const std::vector<DWORD> reads = ReadTimes();
  const std::vector<Motors> motors = MotorCalls("turns");
  ASSERT_EQ(motors.size(), 4u);
  ASSERT_EQ(fake::CallsOf(CallKind::PostMessage).size(), 3u) << "three turns";
  EXPECT_TRUE(motors[0].on && !motors[1].on && motors[2].on && !motors[3].on);
  EXPECT_EQ(motors[0].time, reads[1]);
  EXPECT_EQ(motors[2].time, reads[20]);
  // The turn at read 22 comes while the second rumble runs.
  EXPECT_EQ(motors[3].time - motors[2].time, motors[1].time - motors[0].time);
}

// Turns that come while the pad may not rumble: the watch looks (a release
// is due) and tells the UI thread, but the motors stay still, then and once
// mapping is back with the same window in front; also when the turn comes
// with the cycle that stops mapping. Waiting for START and BACK to be let go
// of, the pad is there and mapping is on: it rumbles.
TEST_F(RumbleTest, NotWhileDisabledOrWithoutAPad) {
  enum class While { Disabled, DisabledAsItComes, Unplugged, Stopping, Awaiting };
  const struct {
    const char* name;
    While state;
    bool rumbles;
  } rows[] = {
      {"disabled", While::Disabled, false},
      {"disabled as it comes in front", While::DisabledAsItComes, false},
      {"the controller gone", While::Unplugged, false},
      {"the stop as it comes in front", While::Stopping, false},
      {"waiting for START and BACK to be let go of", While::Awaiting, true},
  };
  for (const auto& row : rows) {
    SetUpDesktop(1000, OTHER_PROGRAM);
    // X goes down with the first read, mapping; from read 1 on its release
    // is due and refused, so the watch looks. The window comes in front at
    // read 2.
    fake::SetRefusal(fake::RefuseNext(1000, IsRelease));
    std::vector<Frame> frames(30);
    frames[0].keystrokes = {Event(VK_PAD_X, XINPUT_KEYSTROKE_KEYDOWN)};
    frames[2].onRead = [] { fake::SetFocus(BLOCKING); };
    switch (row.state) {
      case While::Disabled:
        frames[1].onRead = [] { g_disabled = 1; };
        frames[5].onRead = [] { g_disabled = 0; };
        break;
      case While::DisabledAsItComes:
        frames[2].onRead = [] {
          fake::SetFocus(BLOCKING);
          g_disabled = 1;
        };
        break;
      case While::Unplugged:
        for (size_t i = 2; i <= 3; ++i) frames[i] = Unplugged();
        frames[2].onRead = [] { fake::SetFocus(BLOCKING); };
        break;
      case While::Stopping:
        // Between read 1 and the next, which the stop forestalls.
        frames[2].onRead = nullptr;
        fake::At(timeGetTime() + 2 * POLL_PERIOD_MS + POLL_PERIOD_MS / 2, [] {
          fake::SetFocus(BLOCKING);
          g_stopRequested = 1;
        });
        break;
      case While::Awaiting:
        // Disabled at read 1 with START and BACK held: the gesture enables
        // again at once.
        frames[1].onRead = [] { g_disabled = 1; };
        for (size_t i = 1; i < 10; ++i) frames[i].pad.wButtons = GESTURE_BUTTONS;
        break;
    }
    fake::PlayFrames(frames);
    fake::RunPollThread();
    const std::vector<Motors> motors = MotorCalls(row.name);
    EXPECT_EQ(fake::CallsOf(CallKind::PostMessage).size(), 1u) << row.name << ": the turn was seen";
    EXPECT_EQ(motors.size(), row.rumbles ? 2u : 0u) << row.name;
    EXPECT_FALSE(fake::PadRumbling()) << row.name;
  }
}

// With no motor call in the library the start fails, there is nothing to
// stop, and every other call is what it is with the call there.
TEST_F(RumbleTest, WithoutTheMotorCallNothingElseChanges) {
  struct Other {
    CallKind kind;
    DWORD time;
    DWORD output;
    bool up;
  };
  std::vector<Other> runs[2];
  for (bool missing : {false, true}) {
    SetUpDesktop(1000, OTHER_PROGRAM);
    fake::SetVibrationMissing(missing);
    std::vector<Frame> frames(30);
    frames[0].keystrokes = {Event(VK_PAD_X, XINPUT_KEYSTROKE_KEYDOWN)};
    frames[1].onRead = [] { fake::SetFocus(BLOCKING); };
    frames[2].keystrokes = {Event(VK_PAD_X, XINPUT_KEYSTROKE_KEYUP)};
    frames[8].onRead = [] { fake::SetFocus(OTHER_PROGRAM); };
    for (Frame& frame : frames) frame.pad.sThumbLX = 20000;
    fake::PlayFrames(frames);
    fake::RunPollThread();
    const std::vector<Motors> motors = MotorCalls(missing ? "missing" : "there");
    if (missing) {
      ASSERT_EQ(motors.size(), 1u) << "one try at the start, no stop";
      EXPECT_NE(fake::CallsOf(CallKind::SetState)[0].value, static_cast<DWORD>(ERROR_SUCCESS));
    } else {
      EXPECT_EQ(motors.size(), 2u);
    }
    EXPECT_FALSE(fake::PadRumbling());
    for (const fake::Call& call : fake::Calls()) {
      if (call.kind == CallKind::SetState) continue;
      Other other = {call.kind, call.time, 0, false};
      if (call.kind == CallKind::SendInput)
        other.output = fake::ButtonOutput(call.input, &other.up);
      runs[missing].push_back(other);
    }
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_EQ(runs[0][i].kind, runs[1][i].kind) << "call " << i;
    EXPECT_EQ(runs[0][i].time, runs[1][i].time) << "call " << i;
    EXPECT_EQ(runs[0][i].output, runs[1][i].output) << "call " << i;
    EXPECT_EQ(runs[0][i].up, runs[1][i].up) << "call " << i;
  }
}

}  // namespace
