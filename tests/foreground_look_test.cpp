// The poll cycle's look at the window in front: made only in a cycle that has
// something to send, once, before its first output; decisions that depend on
// the window in front are taken on it, whatever changed in the cycles before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "foreground.h"
#include "messages.h"
#include "poll_loop.h"
#include "poll_script.h"

namespace {

using fake::CallKind;
using fake::Frame;
using namespace pollscript;

const HWND FRONTS[] = {OTHER_PROGRAM, MEDIA_SHELL, BLOCKING, nullptr};

constexpr WORD DOWN = XINPUT_KEYSTROKE_KEYDOWN;
constexpr WORD UP = XINPUT_KEYSTROKE_KEYUP;
constexpr WORD REPEAT = XINPUT_KEYSTROKE_KEYDOWN | XINPUT_KEYSTROKE_REPEAT;

class ForegroundLookTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpDesktop(1000, OTHER_PROGRAM); }
};

// The index in fake::Calls() of each read, and one past the last call.
std::vector<size_t> CycleStarts() {
  std::vector<size_t> starts;
  for (size_t i = 0; i < fake::Calls().size(); ++i) {
    if (fake::Calls()[i].kind == CallKind::GetState) starts.push_back(i);
  }
  starts.push_back(fake::Calls().size());
  return starts;
}

// The foreground calls made while Calls() held from `begin` up to `end` calls.
std::vector<fake::ForegroundCall> LooksBetween(size_t begin, size_t end) {
  std::vector<fake::ForegroundCall> looks;
  for (const fake::ForegroundCall& call : fake::ForegroundCalls()) {
    if (call.at > begin && call.at <= end) looks.push_back(call);
  }
  return looks;
}

bool IsOutput(const fake::Call& call) {
  return call.kind == CallKind::SendInput || call.kind == CallKind::PostMessage ||
         call.kind == CallKind::ExecutionState;
}

// Cycles that have nothing to send read the pad and its keystrokes and look
// at nothing, however often the window in front changes meanwhile.
// With no window in front at all (no focus, no active window, no
// foreground window: the desktop switching, say) nothing blocks, from the
// very first look on.
TEST_F(ForegroundLookTest, WithNoWindowInFrontPressesGoOut) {
  fake::SetFront(nullptr, nullptr, nullptr);
  std::vector<Frame> frames(3);
  frames[0].keystrokes = {Event(VK_PAD_A, DOWN), Event(VK_PAD_A, UP)};
  fake::PlayFrames(frames);
  fake::RunPollThread();
  const std::vector<Sent> sent = ButtonRecords();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].delivered && sent[1].delivered);
  EXPECT_TRUE(fake::CallsOf(CallKind::PostMessage).empty());
}

TEST_F(ForegroundLookTest, ACycleWithNothingToSendNeverLooks) {
  struct Case {
    const char* name;
    Frame quiet;
    std::vector<XINPUT_KEYSTROKE> lead = {};  // sent in the first cycle
    bool disabled = false;
    bool maps = true;  // its cycles drain the keystroke queue
  };
  Frame deadZone;
  deadZone.pad.sThumbLX = 7000;
  deadZone.pad.sThumbRY = -8000;
  Frame creeping;  // just outside the dead zone: far below a pixel a cycle
  creeping.pad.sThumbLX = 7900;
  Frame repeating;
  repeating.keystrokes = {Event(VK_PAD_A, REPEAT), Event(VK_PAD_B, REPEAT)};
  Frame stray;
  stray.keystrokes = {Event(VK_PAD_B, UP), Event(VK_PAD_LTRIGGER, DOWN),
                      Event(VK_PAD_LTHUMB_PRESS, DOWN), Event(0x5820, DOWN),
                      Event(VK_PAD_LTRIGGER, UP)};
  Frame awaiting;
  awaiting.pad.wButtons = XINPUT_GAMEPAD_START;
  const Case cases[] = {
      {.name = "sticks at rest", .quiet = Frame{}},
      {.name = "sticks in their dead zones", .quiet = deadZone},
      {.name = "pointer moving below a pixel a cycle", .quiet = creeping},
      {.name = "buttons held",
       .quiet = Frame{},
       .lead = {Event(VK_PAD_A, DOWN), Event(VK_PAD_X, DOWN)}},
      {.name = "mouse buttons repeating",
       .quiet = repeating,
       .lead = {Event(VK_PAD_A, DOWN), Event(VK_PAD_B, DOWN)}},
      {.name = "releases of nothing held, codes that map to nothing", .quiet = stray},
      {.name = "disabled, nothing held", .quiet = Frame{}, .disabled = true, .maps = false},
      {.name = "no controller, nothing held", .quiet = Unplugged(), .maps = false},
  };
  for (const Case& c : cases) {
    SetUp();
    Frame lead;
    lead.keystrokes = c.lead;
    std::vector<Frame> frames = {lead, lead};  // the second: the first with time to move in
    frames[1].keystrokes.clear();
    for (int i = 0; i < 12; ++i) {
      Frame quiet = c.quiet;
      quiet.onRead = [i, disabled = c.disabled] {
        fake::SetFocus(FRONTS[i % 4]);
        if (disabled) g_disabled = 1;
      };
      frames.push_back(quiet);
    }
    fake::PlayFrames(frames);
    fake::RunPollThread();
    const std::vector<size_t> starts = CycleStarts();
    ASSERT_GE(starts.size(), 14u) << c.name;
    EXPECT_TRUE(LooksBetween(starts[2], starts[13]).empty()) << c.name;
    size_t drains = 0;
    for (size_t i = starts[2]; i < starts[13]; ++i) {
      const fake::Call& call = fake::Calls()[i];
      EXPECT_FALSE(IsOutput(call)) << c.name << ": call " << i;
      drains += call.kind == CallKind::GetKeystroke && call.value == ERROR_EMPTY;
    }
    EXPECT_EQ(drains, c.maps ? 11u : 0u)
        << c.name << ": the queue still drained each mapping cycle";
  }
}

// Whatever a cycle sends (a press, a key's repeat, a release or its retry,
// the pointer, the wheel, a tilt) or holds back, it looks first, and once.
TEST_F(ForegroundLookTest, ACycleThatSendsLooksOnceBeforeItsFirstOutput) {
  struct Case {
    const char* name;
    std::vector<XINPUT_KEYSTROKE> lead = {};  // sent in the first cycle
    Frame cycle = Frame{};                    // the cycle looked at: the third
    bool refuseReleases = false;
    HWND front = OTHER_PROGRAM;
    bool sends =
        true;  // or only decides: a refused retry, a press held back, a repeat that sends nothing
  };
  const auto keyed = [](std::vector<XINPUT_KEYSTROKE> keystrokes) {
    Frame frame;
    frame.keystrokes = std::move(keystrokes);
    return frame;
  };
  Frame pointer;
  pointer.pad.sThumbLX = -30000;
  Frame wheel;
  wheel.pad.sThumbRY = 32767;
  Frame tilt;
  tilt.pad.sThumbRX = 32767;
  Frame everything = keyed({Event(VK_PAD_B, DOWN), Event(VK_PAD_A, UP), Event(VK_PAD_Y, DOWN)});
  everything.pad = tilt.pad;
  everything.pad.sThumbLX = 30000;
  everything.pad.sThumbRY = -32767;
  const Case cases[] = {
      {.name = "a press", .cycle = keyed({Event(VK_PAD_A, DOWN)})},
      {.name = "a key's repeat",
       .lead = {Event(VK_PAD_X, DOWN)},
       .cycle = keyed({Event(VK_PAD_X, REPEAT)})},
      {.name = "a release", .lead = {Event(VK_PAD_A, DOWN)}, .cycle = keyed({Event(VK_PAD_A, UP)})},
      {.name = "a release after a stray code",
       .lead = {Event(VK_PAD_A, DOWN)},
       .cycle =
           keyed({Event(VK_PAD_LTRIGGER, DOWN), Event(VK_PAD_A, REPEAT), Event(VK_PAD_A, UP)})},
      {.name = "a refused release tried again",
       .lead = {Event(VK_PAD_A, DOWN), Event(VK_PAD_A, UP)},
       .refuseReleases = true},
      {.name = "a bumper's repeat, which asks for the mode",
       .lead = {Event(VK_PAD_RSHOULDER, DOWN)},
       .cycle = keyed({Event(VK_PAD_RSHOULDER, REPEAT)}),
       .sends = false},
      {.name = "a press held back",
       .cycle = keyed({Event(VK_PAD_A, DOWN)}),
       .front = BLOCKING,
       .sends = false},
      {.name = "the pointer", .cycle = pointer},
      {.name = "the wheel", .cycle = wheel},
      {.name = "a tilt", .cycle = tilt},
      {.name = "all at once", .lead = {Event(VK_PAD_A, DOWN)}, .cycle = everything},
  };
  for (const Case& c : cases) {
    SetUp();
    Frame lead;
    lead.keystrokes = c.lead;
    Frame cycle = c.cycle;
    const HWND front = c.front;
    cycle.onRead = [front] { fake::SetFocus(front); };
    // The lead, a cycle with the sticks as in the one looked at (a tilt takes
    // two to make a notch), the cycle looked at, a quiet one.
    Frame before;
    before.pad = c.cycle.pad;
    fake::PlayFrames({lead, before, cycle, Frame{}});
    if (c.refuseReleases) fake::SetRefusal(IsRelease);
    fake::RunPollThread();
    const std::vector<size_t> starts = CycleStarts();
    ASSERT_EQ(starts.size(), 6u) << c.name;
    const std::vector<fake::ForegroundCall> looks = LooksBetween(starts[2], starts[3]);
    ASSERT_FALSE(looks.empty()) << c.name;
    size_t firstOutput = starts[3];
    for (size_t i = starts[2]; i < starts[3] && firstOutput == starts[3]; ++i) {
      if (IsOutput(fake::Calls()[i])) firstOutput = i;
    }
    if (c.sends) ASSERT_LT(firstOutput, starts[3]) << c.name << ": it sends";
    EXPECT_EQ(looks.front().kind, fake::ForegroundKind::GuiThreadInfo) << c.name;
    EXPECT_LE(looks.front().at, firstOutput)
        << c.name << ": the look comes before the first output";
    int windowLookups = 0;
    for (const fake::ForegroundCall& look : looks)
      windowLookups += look.kind == fake::ForegroundKind::WindowProcess;
    EXPECT_EQ(windowLookups, 1) << c.name << ": one look";
    if (!c.refuseReleases)
      EXPECT_TRUE(LooksBetween(starts[3], starts[4]).empty()) << c.name << ": then none";
  }
}

// The window in front changes during cycles that send nothing; the first
// press after the change goes out for the window now in front: the right key,
// or nothing with the notice in that cycle; the release goes where it went.
TEST_F(ForegroundLookTest, DecisionsFollowAWindowThatCameInFrontDuringRestCycles) {
  constexpr DWORD X_BUTTON_2 = 0x10000 | MOUSEEVENTF_XDOWN | XBUTTON2 << 24;
  constexpr DWORD LEFT_BUTTON = 0x10000 | MOUSEEVENTF_LEFTDOWN;
  const struct {
    const char* name;
    HWND from, to;
    WORD code;
    DWORD output;  // 0: nothing sent
  } cases[] = {
      {"into the media shell", OTHER_PROGRAM, MEDIA_SHELL, VK_PAD_RSHOULDER, VK_MEDIA_NEXT_TRACK},
      {"out of the media shell", MEDIA_SHELL, OTHER_PROGRAM, VK_PAD_RSHOULDER, X_BUTTON_2},
      {"into the media shell, the right stick", OTHER_PROGRAM, MEDIA_SHELL, VK_PAD_RTHUMB_PRESS,
       VK_MEDIA_PLAY_PAUSE},
      {"into a blocking window", OTHER_PROGRAM, BLOCKING, VK_PAD_A, 0},
      {"into a blocking window from the media shell", MEDIA_SHELL, BLOCKING, VK_PAD_LSHOULDER, 0},
      {"out of a blocking window", BLOCKING, OTHER_PROGRAM, VK_PAD_A, LEFT_BUTTON},
      {"out of a blocking window into the media shell", BLOCKING, MEDIA_SHELL, VK_PAD_LSHOULDER,
       VK_MEDIA_PREV_TRACK},
  };
  for (const auto& c : cases) {
    SetUp();
    fake::SetFocus(c.from);
    // Read 0 presses and releases the control in the window it starts in, so
    // that window is examined; it changes at read 3; the press comes at read
    // 6 and its release at read 7.
    std::vector<Frame> frames(9);
    frames[0].keystrokes = {Event(c.code, DOWN), Event(c.code, UP)};
    const HWND to = c.to;
    frames[3].onRead = [to] { fake::SetFocus(to); };
    frames[6].keystrokes = {Event(c.code, DOWN)};
    frames[7].keystrokes = {Event(c.code, UP)};
    fake::PlayFrames(frames);
    fake::RunPollThread();

    std::vector<Sent> late;
    for (const Sent& s : ButtonRecords()) {
      if (s.time >= ReadAt(6)) late.push_back(s);
    }
    if (c.output == 0) {
      EXPECT_TRUE(late.empty()) << c.name << ": nothing sent into the blocking window";
    } else {
      ASSERT_EQ(late.size(), 2u) << c.name;
      EXPECT_EQ(late[0].output, c.output) << c.name;
      EXPECT_FALSE(late[0].up) << c.name;
      EXPECT_EQ(late[0].time, ReadAt(6)) << c.name;
      EXPECT_EQ(late[1].output, c.output) << c.name << ": the release goes where the press went";
      EXPECT_TRUE(late[0].delivered && late[1].delivered) << c.name;
    }
    EXPECT_TRUE(fake::Holding().empty()) << c.name;
    // Told of the blocking window at the first cycle after it came that has
    // something to send (or hold back), not as it came.
    std::vector<DWORD> notices;
    for (const fake::Call& post : fake::CallsOf(CallKind::PostMessage)) {
      if (post.message == WMU_FOREGROUND_BLOCKED) notices.push_back(post.time);
    }
    const std::vector<DWORD> expected = c.to == BLOCKING     ? std::vector<DWORD>{ReadAt(6)}
                                        : c.from == BLOCKING ? std::vector<DWORD>{ReadAt(0)}
                                                             : std::vector<DWORD>{};
    EXPECT_EQ(notices, expected) << c.name;
  }
}

// Korvane cannot see the user leave a window that blocks input and come back
// while it has nothing to send, and the balloon the UI thread held back (or
// the shell refused) is owed: each first press held back there tells the UI
// thread again, at most once a cycle and with no second rumble; a key's own
// repeat, a release and a press in another window do not.
TEST_F(ForegroundLookTest, APressHeldBackTellsTheUiThreadAgain) {
  fake::SetFocus(BLOCKING);
  std::vector<Frame> frames(24);
  frames[0].keystrokes = {Event(VK_PAD_A, DOWN)};  // the turn: one notice
  frames[2].keystrokes = {Event(VK_PAD_DPAD_UP, DOWN), Event(VK_PAD_DPAD_UP, REPEAT)};
  frames[3].keystrokes = {Event(VK_PAD_A, UP), Event(VK_PAD_DPAD_UP, UP)};  // releases: none
  frames[5].keystrokes = {Event(VK_PAD_B, DOWN), Event(VK_PAD_Y, DOWN)};    // two presses: one
  frames[6].onRead = [] { fake::SetFocus(OTHER_PROGRAM); };
  frames[6].keystrokes = {Event(VK_PAD_B, UP), Event(VK_PAD_Y, UP), Event(VK_PAD_A, DOWN),
                          Event(VK_PAD_A, UP)};
  // Back after the first rumble's time: a turn again, one notice.
  frames[18].onRead = [] { fake::SetFocus(BLOCKING); };
  frames[20].keystrokes = {Event(VK_PAD_X, DOWN), Event(VK_PAD_X, UP)};
  fake::PlayFrames(frames);
  fake::RunPollThread();

  std::vector<DWORD> notices;
  for (const fake::Call& post : fake::CallsOf(CallKind::PostMessage)) {
    if (post.message != WMU_FOREGROUND_BLOCKED) continue;
    notices.push_back(post.time);
    EXPECT_EQ(post.wParam, reinterpret_cast<WPARAM>(BLOCKING));
    EXPECT_EQ(post.lParam, static_cast<LPARAM>(BLOCKING_PID));
  }
  EXPECT_EQ(notices, (std::vector<DWORD>{ReadAt(0), ReadAt(2), ReadAt(5), ReadAt(20)}));
  // Rumbles only at the turns.
  size_t starts = 0;
  for (const fake::Call& call : fake::CallsOf(CallKind::SetState))
    starts += call.vibration.wLeftMotorSpeed != 0;
  EXPECT_EQ(starts, 2u);
  // Only the press and release of A in the other window reached Windows.
  EXPECT_EQ(ButtonRecords().size(), 2u);
  EXPECT_TRUE(fake::Holding().empty());
}

// GetGUIThreadInfo failing while the window in front changes: nothing goes
// out on the view from before (a release would be thrown away by a blocking
// window, a press could take the wrong mode); once it answers again the
// window in front is examined anew.
TEST_F(ForegroundLookTest, AFailedQueryBetweenTwoWindowsSendsNothingOnTheStaleView) {
  const struct {
    const char* name;
    HWND from, to;
    WORD code;
    DWORD notices;  // of the blocking window
  } cases[] = {
      {"other program to blocking", OTHER_PROGRAM, BLOCKING, VK_PAD_A, 1},
      {"media shell to blocking", MEDIA_SHELL, BLOCKING, VK_PAD_RSHOULDER, 1},
      {"media shell to another program", MEDIA_SHELL, OTHER_PROGRAM, VK_PAD_RSHOULDER, 0},
      {"other program to the media shell", OTHER_PROGRAM, MEDIA_SHELL, VK_PAD_LSHOULDER, 0},
      {"other program to itself", OTHER_PROGRAM, OTHER_PROGRAM, VK_PAD_X, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    fake::SetFocus(c.from);
    // Read 0: the press. Read 2: the query fails and the window changes
    // meanwhile; the release, then a press and its release, all held back.
    // Read 5: the query answers. Read 8: the other program in front.
    std::vector<Frame> frames(11);
    frames[0].keystrokes = {Event(c.code, DOWN)};
    const HWND to = c.to;
    frames[2].onRead = [to] {
      fake::SetGuiThreadInfoFails(true);
      fake::SetFocus(to);
    };
    frames[2].keystrokes = {Event(c.code, UP)};
    frames[3].keystrokes = {Event(c.code, DOWN)};
    frames[4].keystrokes = {Event(c.code, UP)};
    frames[5].onRead = [] { fake::SetGuiThreadInfoFails(false); };
    frames[8].onRead = [] { fake::SetFocus(OTHER_PROGRAM); };
    fake::PlayFrames(frames);
    fake::RunPollThread();

    const std::vector<Sent> records = ButtonRecords();
    ASSERT_FALSE(records.empty()) << c.name;
    EXPECT_FALSE(records[0].up) << c.name;
    EXPECT_EQ(records[0].time, ReadAt(0)) << c.name;
    for (const Sent& s : records) {
      EXPECT_TRUE(s.delivered) << c.name << ": a record at " << s.time << " thrown away";
      EXPECT_TRUE(s.time == ReadAt(0) || s.time >= ReadAt(5))
          << c.name << ": sent on a stale view at " << s.time;
    }
    ASSERT_EQ(records.size(), 2u) << c.name << ": the press, and its release once the view is good";
    EXPECT_TRUE(records[1].up) << c.name;
    EXPECT_EQ(records[1].output, records[0].output) << c.name;
    EXPECT_EQ(records[1].time, c.to == BLOCKING ? ReadAt(8) : ReadAt(5)) << c.name;
    EXPECT_TRUE(fake::Holding().empty()) << c.name;
    EXPECT_EQ(fake::CallsOf(CallKind::PostMessage).size(), c.notices) << c.name;
  }
}

}  // namespace
