// Pointer and wheel synthesis: the sequences of whole units per 16 ms cycle,
// the carried remainders, slow mode, and the tilt message.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <string>

#include "fake_platform.h"
#include "motion.h"
#include "optional_calls.h"

namespace {

using fake::CallKind;

// What the remainders hold as the poll thread starts: PollThreadProc makes a
// fresh state.
const MotionRemainders START = PollThreadState{}.motion;
const float START_REMAINDERS[] = {START.x, START.y, START.wheelV, START.wheelH};

TEST(MotionStart, RemaindersAreZeroAtProcessStart) {
  for (float remainder : START_REMAINDERS) EXPECT_EQ(remainder, 0.0f);
}

class MotionTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }

  static XINPUT_STATE State(SHORT lx, SHORT ly, SHORT rx, SHORT ry, BYTE leftTrigger = 0) {
    XINPUT_STATE state = {};
    state.Gamepad.sThumbLX = lx;
    state.Gamepad.sThumbLY = ly;
    state.Gamepad.sThumbRX = rx;
    state.Gamepad.sThumbRY = ry;
    state.Gamepad.bLeftTrigger = leftTrigger;
    return state;
  }

  // Runs cycles of `elapsed` ms; one vector entry per cycle holding what that
  // cycle sent, in the order sent.
  static std::vector<std::vector<fake::Call>> RunCycles(const XINPUT_STATE& state, int cycles,
                                                        DWORD elapsed = 16) {
    std::vector<std::vector<fake::Call>> result;
    for (int i = 0; i < cycles; ++i) {
      fake::ClearCalls();
      EmitAnalogOutput(fake::Poll(), elapsed, state);
      result.push_back(fake::Calls());
    }
    return result;
  }
};

std::string Describe(const std::vector<int>& values) {
  std::string text;
  for (int v : values) text += std::to_string(v) + " ";
  return text;
}

TEST_F(MotionTest, PointerSequencesMatchTable) {
  const struct {
    const char* name;
    SHORT lx, ly;
    BYTE trigger;
    std::vector<int> dx, dy;
  } cases[] = {
      {"full right", 32767, 0, 0, {14, 14, 15, 14, 14, 15}, {0, 0, 0, 0, 0, 0}},
      {"full up", 0, 32767, 0, {0, 0, 0, 0, 0, 0}, {-14, -14, -15, -14, -14, -15}},
      {"half right", 16384, 0, 0, {1, 2, 2, 2, 2, 1}, {0, 0, 0, 0, 0, 0}},
      {"half up", 0, 16384, 0, {0, 0, 0, 0, 0, 0}, {-1, -2, -2, -2, -2, -1}},
      {"diagonal", 23169, 23169, 0, {10, 10, 10, 10}, {-10, -10, -10, -10}},
      {"slow full", 32767, 0, 52, {1, 1, 2, 1, 2, 1}, {0, 0, 0, 0, 0, 0}},
      {"slow small", 8000, 0, 52, {1, 1, 2, 1, 2, 1}, {0, 0, 0, 0, 0, 0}},
      {"trigger 51 is not slow", 32767, 0, 51, {14, 14, 15, 14, 14, 15}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    fake::Reset();
    std::vector<int> dx, dy;
    for (const auto& cycle : RunCycles(State(c.lx, c.ly, 0, 0, c.trigger), int(c.dx.size()))) {
      ASSERT_EQ(cycle.size(), 1u) << c.name << ": one move per cycle";
      const INPUT& input = cycle[0].input;
      EXPECT_EQ(cycle[0].count, 1u) << c.name;
      EXPECT_EQ(cycle[0].size, int(sizeof(INPUT))) << c.name;
      EXPECT_EQ(input.type, DWORD(INPUT_MOUSE)) << c.name;
      EXPECT_EQ(input.mi.dwFlags, DWORD(MOUSEEVENTF_MOVE)) << c.name;
      EXPECT_EQ(input.mi.mouseData, 0u) << c.name;
      EXPECT_EQ(input.mi.time, 0u) << c.name;
      EXPECT_EQ(input.mi.dwExtraInfo, 0u) << c.name;
      dx.push_back(input.mi.dx);
      dy.push_back(input.mi.dy);
    }
    EXPECT_EQ(dx, c.dx) << c.name << ": got dx " << Describe(dx);
    EXPECT_EQ(dy, c.dy) << c.name << ": got dy " << Describe(dy);
  }
}

// One cycle from given remainders, with the remainders it leaves compared
// exactly: every quantity is rounded to float once where it is formed, and a
// rounding point left out moves a remainder by a unit in its last place, and
// so, sooner or later, a pixel or a wheel unit.
TEST_F(MotionTest, EveryQuantityIsRoundedToFloatOnce) {
  const struct {
    const char* name;
    SHORT lx, ly, rx, ry;
    BYTE trigger;
    DWORD elapsed;
    float startX, startY, startWheel;
    LONG dx, dy, units, notches;
    float endX, endY, endWheel, endTilt;
  } cases[] = {
      {"down and right", 28438, -12145, 0, 0, 0, 16, 0.9f, -0.9f, 0.0f, 12, 3, 0, 0, 0.030371666f,
       0.853442192f, 0.0f, 0.0f},
      {"down and left", -12622, -29143, 0, 0, 0, 16, 0.9f, -0.9f, 0.0f, -4, 11, 0, 0, -0.310892582f,
       0.131458282f, 0.0f, 0.0f},
      {"wheel back", 0, 0, 0, -17172, 0, 16, 0.0f, 0.0f, 0.183429f, 0, 0, -7, 0, 0.0f, 0.0f,
       -0.0577278137f, 0.0f},
      // Slow mode scales the amount once it is a float, not before.
      {"slow wheel back", 0, 0, 0, -32765, 52, 16, 0.0f, 0.0f, 0.0f, 0, 0, -9, 0, 0.0f, 0.0f,
       -0.59765625f, 0.0f},
      // Long cycles, where the order of the wheel amount's factors shows.
      {"wheel back after a stall", 0, 0, 0, -12123, 0, 43257, 0.0f, 0.0f, 0.0f, 0, 0, -4862, 0,
       0.0f, 0.0f, -0.967773438f, 0.0f},
      {"tilt right after a stall", 0, 0, 25731, 0, 0, 16947, 0.0f, 0.0f, 0.0f, 0, 0, 0, 273, 0.0f,
       0.0f, 0.0f, 0.212768555f},
      // 2^24 + 1 ms as a float is 2^24: a pixel fewer than the exact time.
      {"stalled for hours", 32767, 0, 0, 0, 0, 16777217, 0.0f, 0.0f, 0.0f, 15099494, 0, 0, 0, 0.0f,
       0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::SetFocus(fake::Window(5));
    fake::Poll().motion.x = c.startX;
    fake::Poll().motion.y = c.startY;
    fake::Poll().motion.wheelV = c.startWheel;
    EmitAnalogOutput(fake::Poll(), c.elapsed, State(c.lx, c.ly, c.rx, c.ry, c.trigger));
    LONG dx = 0, dy = 0, units = 0, notches = 0;
    for (const INPUT& input : fake::Inputs()) {
      if (input.mi.dwFlags == MOUSEEVENTF_MOVE) {
        dx = input.mi.dx;
        dy = input.mi.dy;
      } else {
        units = static_cast<LONG>(input.mi.mouseData);
      }
    }
    for (const fake::Call& post : fake::CallsOf(CallKind::PostMessage)) {
      notches = static_cast<SHORT>(HIWORD(post.wParam)) / WHEEL_DELTA;
    }
    EXPECT_EQ(dx, c.dx) << c.name;
    EXPECT_EQ(dy, c.dy) << c.name;
    EXPECT_EQ(units, c.units) << c.name;
    EXPECT_EQ(notches, c.notches) << c.name;
    EXPECT_EQ(fake::Poll().motion.x, c.endX)
        << c.name << std::setprecision(9) << ": " << fake::Poll().motion.x;
    EXPECT_EQ(fake::Poll().motion.y, c.endY)
        << c.name << std::setprecision(9) << ": " << fake::Poll().motion.y;
    EXPECT_EQ(fake::Poll().motion.wheelV, c.endWheel)
        << c.name << std::setprecision(9) << ": " << fake::Poll().motion.wheelV;
    EXPECT_EQ(fake::Poll().motion.wheelH, c.endTilt)
        << c.name << std::setprecision(9) << ": " << fake::Poll().motion.wheelH;
  }
}

TEST_F(MotionTest, PointerRemaindersCarryAndDrop) {
  RunCycles(State(32767, 0, 0, 0), 6);
  EXPECT_NEAR(fake::Poll().motion.x, 0.4f, 0.01f);
  EXPECT_EQ(fake::Poll().motion.y, 0.0f);

  fake::Reset();
  RunCycles(State(23169, 23169, 0, 0), 4);
  EXPECT_NEAR(fake::Poll().motion.x, 0.73f, 0.01f);
  EXPECT_NEAR(fake::Poll().motion.y, -0.73f, 0.01f);

  // A remainder survives while only the other axis moves...
  fake::Reset();
  fake::Poll().motion.x = 0.9f;
  RunCycles(State(0, 32767, 0, 0), 1);
  EXPECT_EQ(fake::Poll().motion.x, 0.9f);
  // ...carries into the opposite direction without sending...
  fake::Reset();
  fake::Poll().motion.x = 0.8f;
  EXPECT_TRUE(RunCycles(State(-16384, 0, 0, 0), 1, 2)[0].empty());
  EXPECT_GT(fake::Poll().motion.x, 0.0f);
  EXPECT_LT(fake::Poll().motion.x, 0.8f);
  // ...and is dropped unsent when the stick comes to rest.
  fake::Poll().motion.x = 0.9f;
  fake::Poll().motion.y = -0.9f;
  EXPECT_TRUE(RunCycles(State(0, 0, 0, 0), 1)[0].empty());
  EXPECT_EQ(fake::Poll().motion.x, 0.0f);
  EXPECT_EQ(fake::Poll().motion.y, 0.0f);
}

TEST_F(MotionTest, VerticalWheelSequencesMatchTable) {
  const struct {
    const char* name;
    SHORT ry;
    BYTE trigger;
    std::vector<int> units;
  } cases[] = {
      {"full forward", 32767, 0, {96, 96, 96, 96, 96, 96}},
      {"full back", -32767, 0, {-96, -96, -96, -96, -96, -96}},
      {"half", 16384, 0, {6, 6, 6, 6}},
      {"slow", 32767, 52, {9, 10, 9, 10, 10, 9}},
  };
  for (const auto& c : cases) {
    fake::Reset();
    std::vector<int> units;
    for (const auto& cycle : RunCycles(State(0, 0, 0, c.ry, c.trigger), int(c.units.size()))) {
      ASSERT_EQ(cycle.size(), 1u) << c.name;
      const INPUT& input = cycle[0].input;
      EXPECT_EQ(cycle[0].count, 1u) << c.name;
      EXPECT_EQ(cycle[0].size, int(sizeof(INPUT))) << c.name;
      EXPECT_EQ(input.type, DWORD(INPUT_MOUSE)) << c.name;
      EXPECT_EQ(input.mi.dwFlags, DWORD(MOUSEEVENTF_WHEEL)) << c.name;
      EXPECT_EQ(input.mi.dx, 0) << c.name;
      EXPECT_EQ(input.mi.dy, 0) << c.name;
      EXPECT_EQ(input.mi.time, 0u) << c.name;
      EXPECT_EQ(input.mi.dwExtraInfo, 0u) << c.name;
      units.push_back(static_cast<LONG>(input.mi.mouseData));
    }
    EXPECT_EQ(units, c.units) << c.name << ": got " << Describe(units);
  }
}

TEST_F(MotionTest, TiltPostsWholeNotchesToTheFocusWindow) {
  const HWND focus = fake::Window(7);
  const struct {
    const char* name;
    SHORT rx;
    BYTE trigger;
    int cycles;
    std::vector<int> messageCycles;  // 1-based
    WORD highWord;
  } cases[] = {
      {"full right", 32767, 0, 6, {2, 3, 4, 5}, 120},
      {"full left", -32767, 0, 6, {2, 3, 4, 5}, 0xFF88},
      {"slow", 32767, 52, 13, {13}, 120},
      {"half", 16384, 0, 20, {20}, 120},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::SetFocus(focus);
    fake::SetCursor(0x12345, -3);
    std::vector<int> messageCycles;
    int cycle = 0;
    for (const auto& calls : RunCycles(State(0, 0, c.rx, 0, c.trigger), c.cycles)) {
      ++cycle;
      if (calls.empty()) continue;
      messageCycles.push_back(cycle);
      ASSERT_EQ(calls.size(), 2u) << c.name << " cycle " << cycle;
      EXPECT_EQ(calls[0].kind, CallKind::PostMessage) << c.name;
      EXPECT_EQ(calls[0].window, focus) << c.name;
      EXPECT_EQ(calls[0].message, UINT(WM_MOUSEHWHEEL)) << c.name;
      EXPECT_EQ(HIWORD(calls[0].wParam), c.highWord) << c.name;
      EXPECT_EQ(LOWORD(calls[0].wParam), 0) << c.name;
      EXPECT_EQ(calls[0].lParam, MAKELPARAM(0x2345, 0xFFFD)) << c.name << ": low 16 bits of each";
      EXPECT_EQ(calls[1].kind, CallKind::ExecutionState) << c.name;
      EXPECT_EQ(calls[1].value, DWORD(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED)) << c.name;
    }
    EXPECT_EQ(messageCycles, c.messageCycles) << c.name << ": got " << Describe(messageCycles);
  }
}

// The tilt's point is where the pointer is, in the coordinates the receiver
// reads it in: physical for a per-monitor aware receiver; scaled to 96 DPI for
// an unaware one and to the session's DPI for a system-aware one; as read
// where the calls that tell are missing. At 100 % it is the cursor position.
TEST_F(MotionTest, TiltPointIsInTheReceiversOwnCoordinates) {
  constexpr DPI_AWARENESS UNAWARE = DPI_AWARENESS_UNAWARE;
  constexpr DPI_AWARENESS SYSTEM = DPI_AWARENESS_SYSTEM_AWARE;
  constexpr DPI_AWARENESS PER_MONITOR = DPI_AWARENESS_PER_MONITOR_AWARE;
  const struct {
    const char* name;
    UINT displayDpi, systemDpi;
    DPI_AWARENESS awareness;
    bool callsMissing;
    LONG x, y;  // the physical cursor position
    LONG expectedX, expectedY;
  } cases[] = {
      {"100 %, unaware", 96, 96, UNAWARE, false, 1500, 900, 1500, 900},
      {"100 %, system aware", 96, 96, SYSTEM, false, 1500, 900, 1500, 900},
      {"100 %, per-monitor aware", 96, 96, PER_MONITOR, false, 1500, 900, 1500, 900},
      {"125 %, unaware", 120, 120, UNAWARE, false, 1500, 900, 1200, 720},
      {"125 %, system aware", 120, 120, SYSTEM, false, 1500, 900, 1500, 900},
      {"125 %, per-monitor aware", 120, 120, PER_MONITOR, false, 1500, 900, 1500, 900},
      {"150 %, unaware", 144, 144, UNAWARE, false, 1500, 900, 1000, 600},
      {"150 %, per-monitor aware", 144, 144, PER_MONITOR, false, 1500, 900, 1500, 900},
      {"150 %, unaware, left of and above the primary display", 144, 144, UNAWARE, false, -300,
       -150, -200, -100},
      {"200 %, unaware", 192, 192, UNAWARE, false, 1500, 900, 750, 450},
      {"200 %, system aware", 192, 192, SYSTEM, false, 1500, 900, 1500, 900},
      {"second display at 150 %, session at 100 %, system aware", 144, 96, SYSTEM, false, 1500, 900,
       1000, 600},
      {"second display at 200 %, session at 150 %, system aware", 192, 144, SYSTEM, false, 1600,
       800, 1200, 600},
      {"second display at 200 %, session at 150 %, per-monitor aware", 192, 144, PER_MONITOR, false,
       1600, 800, 1600, 800},
      {"150 %, unaware, the calls missing", 144, 144, UNAWARE, true, 1500, 900, 1500, 900},
  };
  const HWND focus = fake::Window(5);
  for (const auto& c : cases) {
    fake::Reset();
    fake::SetFocus(focus);
    fake::SetDisplay(c.displayDpi, c.systemDpi);
    fake::SetWindowAwareness(focus, c.awareness);
    fake::SetDpiCallsMissing(c.callsMissing);
    fake::SetCursor(c.x, c.y);
    RunCycles(State(0, 0, 32767, 0), 2);
    const auto posts = fake::CallsOf(CallKind::PostMessage);
    ASSERT_EQ(posts.size(), 1u) << c.name;
    const LPARAM expected = MAKELPARAM(static_cast<WORD>(c.expectedX & 0xFFFF),
                                       static_cast<WORD>(c.expectedY & 0xFFFF));
    EXPECT_EQ(posts[0].lParam, expected)
        << c.name << ": expected (" << c.expectedX << ", " << c.expectedY << "), got ("
        << static_cast<SHORT>(LOWORD(posts[0].lParam)) << ", "
        << static_cast<SHORT>(HIWORD(posts[0].lParam)) << ")";
  }
}

// Any one of the three calls missing from the table: the point goes as read
// at 150 % for an unaware receiver, and the missing call is never made.
TEST_F(MotionTest, TiltPointGoesAsReadWhereOneCallIsMissing) {
  const struct {
    const char* name;
    void (*takeOut)();
  } cases[] = {
      {"GetWindowDpiAwarenessContext",
       [] { g_optionalCalls.GetWindowDpiAwarenessContext = nullptr; }},
      {"GetAwarenessFromDpiAwarenessContext",
       [] { g_optionalCalls.GetAwarenessFromDpiAwarenessContext = nullptr; }},
      {"PhysicalToLogicalPointForPerMonitorDPI",
       [] { g_optionalCalls.PhysicalToLogicalPointForPerMonitorDPI = nullptr; }},
  };
  const HWND focus = fake::Window(5);
  for (const auto& c : cases) {
    fake::Reset();
    fake::SetFocus(focus);
    fake::SetDisplay(144, 144);
    fake::SetWindowAwareness(focus, DPI_AWARENESS_UNAWARE);
    c.takeOut();
    fake::SetCursor(1500, 900);
    RunCycles(State(0, 0, 32767, 0), 2);
    const auto posts = fake::CallsOf(CallKind::PostMessage);
    ASSERT_EQ(posts.size(), 1u) << c.name << " missing";
    EXPECT_EQ(posts[0].lParam, MAKELPARAM(1500, 900)) << c.name << " missing";
  }
}

TEST_F(MotionTest, TiltWithoutFocusStillResetsTheIdleTimer) {
  fake::SetGuiThreadInfoFails(true);
  fake::SetFocus(fake::Window(3));
  const auto cycles = RunCycles(State(0, 0, 32767, 0), 2);
  ASSERT_EQ(cycles[1].size(), 1u);
  EXPECT_EQ(cycles[1][0].kind, CallKind::ExecutionState);
}

TEST_F(MotionTest, TiltNeverWrapsIntoTheOppositeDirection) {
  fake::SetFocus(fake::Window(2));
  const struct {
    DWORD elapsed;
    SHORT rx;
    WORD highWord;
  } cases[] = {
      {5460, 32767, 32760},  // 273 notches: the most one message holds
      {5480, 32767, 32760},  // 274 would be 32880: clamped, not wrapped
      {0xFFFFFFFFu, 32767, 32760},
      {0xFFFFFFFFu, -32767, WORD(-32760)},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::SetFocus(fake::Window(2));
    EmitAnalogOutput(fake::Poll(), c.elapsed, State(0, 0, c.rx, 0));
    const auto posts = fake::CallsOf(CallKind::PostMessage);
    ASSERT_EQ(posts.size(), 1u) << "elapsed " << c.elapsed;
    EXPECT_EQ(HIWORD(posts[0].wParam), c.highWord) << "elapsed " << c.elapsed;
    EXPECT_GT(fake::Poll().motion.wheelH, -1.0f);
    EXPECT_LT(fake::Poll().motion.wheelH, 1.0f);
  }
}

TEST_F(MotionTest, HugeElapsedTimesGiveClampedOutputAndSaneRemainders) {
  for (DWORD elapsed : {0x80000000u, 0xFFFFFFFFu}) {
    for (SHORT value : {SHORT(32767), SHORT(-32767)}) {
      fake::Reset();
      EmitAnalogOutput(fake::Poll(), elapsed, State(value, value, 0, value));
      const auto inputs = fake::Inputs();
      ASSERT_EQ(inputs.size(), 2u);
      const LONG expected = value > 0 ? 0x7FFFFFFF : LONG(0x80000000u);
      EXPECT_EQ(inputs[0].mi.dx, expected) << "elapsed " << elapsed;
      EXPECT_EQ(inputs[0].mi.dy, value > 0 ? LONG(0x80000000u) : 0x7FFFFFFF);
      EXPECT_EQ(static_cast<LONG>(inputs[1].mi.mouseData), value > 0 ? 32767 : -32767);
      for (float r : {fake::Poll().motion.x, fake::Poll().motion.y, fake::Poll().motion.wheelV,
                      fake::Poll().motion.wheelH}) {
        EXPECT_TRUE(r > -1.0f && r < 1.0f) << "remainder " << r;
      }
    }
  }
}

// Windows take the wheel delta as a signed 16-bit value: more units than it
// holds are cut to its largest, never wrapped into a turn the other way.
TEST_F(MotionTest, VerticalWheelKeepsItsDirectionAfterALongStall) {
  const struct {
    DWORD elapsed;
    SHORT ry;
    LONG units;
  } cases[] = {
      {5461, 32767, 32766},   {5462, 32767, 32767},  {6667, 32767, 32767},
      {6667, -32767, -32767}, {60000, 32767, 32767}, {5461, -32767, -32766},
  };
  for (const auto& c : cases) {
    fake::Reset();
    EmitAnalogOutput(fake::Poll(), c.elapsed, State(0, 0, 0, c.ry));
    const auto inputs = fake::Inputs();
    ASSERT_EQ(inputs.size(), 1u) << "elapsed " << c.elapsed << " RY " << c.ry;
    EXPECT_EQ(static_cast<LONG>(inputs[0].mi.mouseData), c.units)
        << "elapsed " << c.elapsed << " RY " << c.ry;
    EXPECT_GT(fake::Poll().motion.wheelV, -1.0f);
    EXPECT_LT(fake::Poll().motion.wheelV, 1.0f);
  }
}

TEST_F(MotionTest, ZeroElapsedOrSticksAtRestSendNothing) {
  fake::Poll().motion.x = 0.5f;
  fake::Poll().motion.wheelV = -0.5f;
  fake::Poll().motion.wheelH = 0.25f;
  EXPECT_TRUE(RunCycles(State(32767, -32767, 32767, 32767), 1, 0)[0].empty());
  EXPECT_EQ(fake::Poll().motion.x, 0.5f);
  EXPECT_EQ(fake::Poll().motion.wheelV, -0.5f);
  EXPECT_EQ(fake::Poll().motion.wheelH, 0.25f);

  // The trigger alone moves nothing; each wheel remainder drops with its axis.
  fake::Poll().motion.wheelH = 0.9f;
  EXPECT_TRUE(RunCycles(State(0, 0, 0, 0, 255), 1)[0].empty());
  EXPECT_EQ(fake::Poll().motion.wheelV, 0.0f);
  EXPECT_EQ(fake::Poll().motion.wheelH, 0.0f);
}

TEST_F(MotionTest, EffectsComeInOrderPointerWheelTilt) {
  fake::SetFocus(fake::Window(4));
  const auto cycles = RunCycles(State(32767, 0, 32767, 32767), 2);
  ASSERT_EQ(cycles[1].size(), 4u);
  EXPECT_EQ(cycles[1][0].input.mi.dwFlags, DWORD(MOUSEEVENTF_MOVE));
  EXPECT_EQ(cycles[1][1].input.mi.dwFlags, DWORD(MOUSEEVENTF_WHEEL));
  EXPECT_EQ(cycles[1][2].kind, CallKind::PostMessage);
  EXPECT_EQ(cycles[1][3].kind, CallKind::ExecutionState);
}

}  // namespace
