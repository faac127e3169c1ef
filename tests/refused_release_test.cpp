// Releases the system refuses (the lock screen or the UAC prompt in front):
// each one is sent again every period until it goes in, once, to the output
// its press went to, and a press of that control waits behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fake_platform.h"
#include "poll_loop.h"
#include "poll_script.h"

namespace {

using fake::CallKind;
using fake::Frame;
using pollscript::ButtonRecords;
using pollscript::Event;
using pollscript::IsRelease;
using pollscript::ReadTimes;
using pollscript::Sent;
using pollscript::Unplugged;

const HWND MEDIA_SHELL = fake::Window(3);
const HWND OTHER_PROGRAM = fake::Window(2);

class RefusedReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
};

TEST_F(RefusedReleaseTest, ARefusedReleaseIsSentEachPeriodUntilItGoesInOnce) {
  // What lets go of the control in the second read, and what follows.
  const struct {
    const char* name;
    bool letGo;           // the controller's release
    bool unplugged;       // the controller gone from then on
    bool disabled;        // mapping disabled from then on
    bool gesture;         // disabled, then enabled by START and BACK, held on
    bool modeChange;      // the other mode from the next read on
    size_t pressAgainAt;  // the read that presses the control again, the next lets go; 0: none
    bool stop;            // the thread asked to end in the next read
    DWORD earlyWake;      // how early each sleep and wait ends by the clock
  } scenarios[] = {
      {"released", true, false, false, false, false, 0, false, 0},
      {"controller gone", false, true, false, false, false, 0, false, 0},
      {"controller gone, waits that end early", false, true, false, false, false, 0, false, 4},
      {"disabled", false, false, true, false, false, 0, false, 0},
      {"enabled again by the gesture", false, false, false, true, false, 0, false, 0},
      {"mode change", true, false, false, false, true, 3, false, 0},
      {"pressed again", true, false, false, false, false, 2, false, 0},
      {"the stop", true, false, false, false, false, 0, true, 0},
  };
  for (const auto& control : pollscript::HELD_OUTPUTS) {
    for (const auto& scenario : scenarios) {
      for (int refusals : {1, 100}) {
        fake::Reset();
        fake::SetEarlyWake(scenario.earlyWake);
        fake::AddProcess(9, L"C:\\Media\\EHShell.exe");
        fake::AddWindow(MEDIA_SHELL, nullptr, 9);
        fake::AddProcess(8, L"C:\\Windows\\explorer.exe");
        fake::AddWindow(OTHER_PROGRAM, nullptr, 8);
        fake::SetFocus(control.media ? MEDIA_SHELL : OTHER_PROGRAM);
        fake::SetRefusal(fake::RefuseNext(refusals, IsRelease));

        std::vector<Frame> frames(2);
        frames[0].keystrokes = {Event(control.code, XINPUT_KEYSTROKE_KEYDOWN)};
        if (scenario.letGo) frames[1].keystrokes = {Event(control.code, XINPUT_KEYSTROKE_KEYUP)};
        if (scenario.disabled || scenario.gesture) frames[1].onRead = [] { g_disabled = 1; };
        // The controller stays away for four checks, the others go on for
        // as many cycles as the refusals last and a few more.
        frames.insert(frames.end(), scenario.unplugged ? 3 : refusals + 4,
                      scenario.unplugged ? Unplugged() : Frame{});
        if (scenario.unplugged) frames[1] = Unplugged();
        for (size_t i = 1; scenario.gesture && i < frames.size(); ++i)
          frames[i].pad.wButtons = GESTURE_BUTTONS;
        const HWND other = control.media ? OTHER_PROGRAM : MEDIA_SHELL;
        if (scenario.modeChange) frames[2].onRead = [other] { fake::SetFocus(other); };
        if (const size_t again = scenario.pressAgainAt) {
          frames[again].keystrokes = {Event(control.code, XINPUT_KEYSTROKE_KEYDOWN)};
          frames[again + 1].keystrokes = {Event(control.code, XINPUT_KEYSTROKE_KEYUP)};
        }
        if (scenario.stop) frames[2].onRead = [] { g_stopRequested = 1; };
        fake::PlayFrames(frames);
        EXPECT_EQ(fake::RunPollThread(), 0u);

        // The first read maps the press; the second stops mapping the
        // control or lets it go.
        const auto reads = ReadTimes();
        ASSERT_GE(reads.size(), 2u);
        const std::string name = std::string(control.name) + ", " + scenario.name + ", " +
                                 std::to_string(refusals) + " refused";
        // What the system holds, from the records it took.
        bool held = false, pending = false;
        DWORD heldOutput = 0, lastRelease = 0;
        int refused = 0, releases = 0, presses = 0;
        for (const Sent& s : ButtonRecords()) {
          if (!s.up) {
            ++presses;
            EXPECT_FALSE(pending) << name << ": a press at " << s.time << " ahead of its release";
            if (s.inserted) {
              held = true;
              heldOutput = s.output;
            }
            continue;
          }
          EXPECT_TRUE(held) << name << ": a release at " << s.time << " of nothing held";
          EXPECT_EQ(s.output, heldOutput)
              << name << ": a release at " << s.time << " to another output";
          if (pending) {
            // One try each period, never two in one.
            EXPECT_GE(s.time - lastRelease, 1u) << name << ": the try at " << s.time;
            EXPECT_LE(s.time - lastRelease, POLL_PERIOD_MS) << name << ": the try at " << s.time;
          } else if (releases == 0) {
            EXPECT_EQ(s.time, reads[1]) << name << ": the first release";
          }
          lastRelease = s.time;
          pending = !s.inserted;
          if (s.inserted) {
            held = false;
            ++releases;
          } else {
            ++refused;
          }
        }
        // The stop comes one cycle after the first try, and its own try is
        // the last.
        const int tries = scenario.stop ? 3 : refusals + 1;
        const bool lost = refusals >= tries;
        EXPECT_EQ(refused, std::min(refusals, tries)) << name;
        // A press after the refused release goes out only if a try went in
        // before it.
        const bool pressedAgain = scenario.pressAgainAt != 0 && refusals == 1;
        EXPECT_EQ(presses, pressedAgain ? 2 : 1) << name;
        EXPECT_EQ(releases, (lost ? 0 : 1) + (pressedAgain ? 1 : 0)) << name;
        EXPECT_EQ(held, lost) << name << ": still held at the end";
        if (lost) {
          EXPECT_EQ(lastRelease, timeGetTime()) << name << ": the stop's own try";
        }

        // The empty slot is still read only once a check.
        for (size_t i = 2; scenario.unplugged && i < reads.size(); ++i) {
          EXPECT_LE(reads[i] - reads[i - 1], ABSENT_CHECK_MS) << name << ", read " << i;
          EXPECT_GE(reads[i] - reads[i - 1], ABSENT_CHECK_MS - scenario.earlyWake)
              << name << ", read " << i;
        }
      }
    }
  }
}

}  // namespace
