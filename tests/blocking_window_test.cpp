// A window of a process above Korvane's integrity level in front: Windows
// throws away what is sent and still reports it inserted, so nothing is sent
// to it but motion, a press holds nothing, and a release waits until the
// window has gone; judged by what the fake's Windows was delivered.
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

class BlockingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpDesktop(); }
};

// How the window that blocks is seen: a process above Korvane's level, or
// one whose process, token or level cannot be read (an administrator of
// another account); and the window in front without a focused control.
struct Blocker {
  const char* name;
  bool openable = true;
  fake::LevelRead read = fake::LevelRead::Readable;
  enum { FOCUSED, ACTIVE_ONLY, FOREGROUND_ONLY } front = FOCUSED;
};
const Blocker BLOCKERS[] = {
    {.name = "blocking"},
    {.name = "process unopenable", .openable = false},
    {.name = "token unreadable", .read = fake::LevelRead::TokenRefused},
    {.name = "level unreadable", .read = fake::LevelRead::QueryFails},
    {.name = "active, no focus", .front = Blocker::ACTIVE_ONLY},
    {.name = "foreground, nothing active", .front = Blocker::FOREGROUND_ONLY},
};

void PutInFront(const Blocker& blocker) {
  switch (blocker.front) {
    case Blocker::FOCUSED:
      fake::SetFocus(BLOCKING);
      break;
    case Blocker::ACTIVE_ONLY:
      fake::SetFront(nullptr, BLOCKING, OTHER_PROGRAM);
      break;
    case Blocker::FOREGROUND_ONLY:
      fake::SetFront(nullptr, nullptr, BLOCKING);
      break;
  }
}

TEST_F(BlockingWindowTest, NothingIsSentToItAndNothingIsLeftHeldOnceItHasGone) {
  // Frames are reads; a frame number of 0 means none, but for the press. The
  // blocking window leaves awayMs after read 0 (never when 0), for the window
  // the control was pressed in or for one of the other mode. The UI thread
  // hears of it in the first cycle after it came that has a button or key
  // to send or to hold back.
  struct Row {
    const char* name;
    int pressAt = 0, pressAgainAt = 0, releaseAt = 0;
    int blockedAt = 1;  // the blocking window comes in front as this read is taken
    int goneAt = 0, disabledAt = 0, stopAt = 0;
    bool gesture = false;  // START and BACK held from the disabling read on
    DWORD awayMs = 0;
    bool awayToOtherMode = false;
    bool stopAsItGoes = false;  // the UI thread asks for the stop as it leaves
    int refusals = 0;           // releases refused as it leaves (the lock screen in front)
    bool pressTaken = true;
    bool heldAtEnd = false;  // what Windows ends up holding: the press's output, or nothing
    int toldAt = 2;
  };
  const Row rows[] = {
      {.name = "released while blocked", .releaseAt = 2, .awayMs = 56},
      {.name = "released in a later cycle", .releaseAt = 4, .awayMs = 88, .toldAt = 4},
      {.name = "pressed and released while blocked",
       .pressAt = 2,
       .releaseAt = 3,
       .awayMs = 72,
       .pressTaken = false},
      {.name = "pressed while blocked, released once free",
       .pressAt = 2,
       .releaseAt = 5,
       .awayMs = 56,
       .pressTaken = false},
      {.name = "controller gone as it comes in front", .blockedAt = 2, .goneAt = 2, .awayMs = 132},
      {.name = "disabled as it comes in front", .blockedAt = 2, .disabledAt = 2, .awayMs = 56},
      {.name = "enabled again by the gesture while blocked",
       .disabledAt = 2,
       .gesture = true,
       .awayMs = 72},
      {.name = "mode change while blocked",
       .pressAgainAt = 2,
       .releaseAt = 3,
       .awayMs = 72,
       .awayToOtherMode = true},
      {.name = "blocked, then the lock screen, then free",
       .releaseAt = 2,
       .awayMs = 56,
       .refusals = 3},
      {.name = "the stop while blocked", .releaseAt = 2, .stopAt = 3, .heldAtEnd = true},
      {.name = "the stop as it leaves", .releaseAt = 2, .awayMs = 56, .stopAsItGoes = true},
  };
  for (const Blocker& blocker : BLOCKERS) {
    for (const auto& control : HELD_OUTPUTS) {
      for (const auto& row : rows) {
        SetUpDesktop();
        fake::AddProcess(BLOCKING_PID, L"C:\\Windows\\System32\\Taskmgr.exe", blocker.openable);
        fake::SetIntegrity(BLOCKING_PID, SECURITY_MANDATORY_HIGH_RID, blocker.read);
        const std::string name = std::string(blocker.name) + ", " + control.name + ", " + row.name;
        const HWND home = control.media ? MEDIA_SHELL : OTHER_PROGRAM;
        const HWND otherMode = control.media ? OTHER_PROGRAM : MEDIA_SHELL;
        const HWND awayTo = row.awayToOtherMode ? otherMode : home;
        fake::SetFocus(home);

        std::vector<Frame> frames(12);
        frames[row.pressAt].keystrokes.push_back(Event(control.code, XINPUT_KEYSTROKE_KEYDOWN));
        if (row.pressAgainAt)
          frames[row.pressAgainAt].keystrokes.push_back(
              Event(control.code, XINPUT_KEYSTROKE_KEYDOWN));
        if (row.releaseAt)
          frames[row.releaseAt].keystrokes.push_back(Event(control.code, XINPUT_KEYSTROKE_KEYUP));
        if (row.goneAt) {
          frames.resize(row.goneAt);
          frames.insert(frames.end(), 3, Unplugged());
        }
        for (size_t i = row.disabledAt; row.gesture && i < frames.size(); ++i)
          frames[i].pad.wButtons = GESTURE_BUTTONS;
        const int disabledAt = row.disabledAt, stopAt = row.stopAt, blockedAt = row.blockedAt;
        for (int i = 1; i < static_cast<int>(frames.size()); ++i) {
          frames[i].onRead = [i, disabledAt, stopAt, blockedAt, &blocker] {
            if (i == blockedAt) PutInFront(blocker);
            if (i == disabledAt) g_disabled = 1;
            if (i == stopAt) g_stopRequested = 1;
          };
        }
        const DWORD away = ReadAt(0) + row.awayMs;
        if (row.awayMs) {
          const int refusals = row.refusals;
          const bool stops = row.stopAsItGoes;
          fake::At(away, [awayTo, refusals, stops] {
            fake::SetFocus(awayTo);
            fake::SetRefusal(fake::RefuseNext(refusals, IsRelease));
            if (stops) RequestPollStop();
          });
        }
        fake::PlayFrames(frames);
        EXPECT_EQ(fake::RunPollThread(), 0u) << name;

        int pressesTaken = 0, releasesTaken = 0, refused = 0;
        DWORD pressed = 0;
        const Sent* firstRelease = nullptr;
        const std::vector<Sent> records = ButtonRecords();
        for (const Sent& s : records) {
          // Windows would have thrown it away: the engine must not send it.
          EXPECT_FALSE(s.inserted && !s.delivered)
              << name << ": a record sent into the blocking window at " << s.time;
          if (s.up && firstRelease == nullptr) firstRelease = &s;
          if (!s.inserted) ++refused;
          if (!s.delivered) continue;
          if (s.up) {
            ++releasesTaken;
            EXPECT_EQ(s.output, pressed)
                << name << ": the release at " << s.time << " went elsewhere";
          } else {
            ++pressesTaken;
            pressed = s.output;
          }
        }
        EXPECT_EQ(pressesTaken, row.pressTaken ? 1 : 0) << name;
        EXPECT_EQ(releasesTaken, row.pressTaken && !row.heldAtEnd ? 1 : 0) << name;
        EXPECT_EQ(refused, row.refusals) << name;
        if (!row.pressTaken) {
          EXPECT_TRUE(records.empty())
              << name << ": a press held back sends nothing, nor its release";
        }
        if (row.pressTaken && !row.heldAtEnd) {
          // The first look at the foreground after it has gone sends it.
          ASSERT_NE(firstRelease, nullptr) << name;
          EXPECT_GE(firstRelease->time, away) << name;
          EXPECT_LE(firstRelease->time, away + POLL_PERIOD_MS) << name;
        }
        const std::vector<DWORD> holding = fake::Holding();
        EXPECT_EQ(holding, row.heldAtEnd ? std::vector<DWORD>{pressed} : std::vector<DWORD>{})
            << name << ": what Windows holds at the end";

        // The UI thread hears once that the window came in front.
        const auto posts = fake::CallsOf(CallKind::PostMessage);
        ASSERT_EQ(posts.size(), 1u) << name;
        EXPECT_EQ(posts[0].window, fake::Window(1)) << name;
        EXPECT_EQ(posts[0].message, WMU_FOREGROUND_BLOCKED) << name;
        EXPECT_EQ(posts[0].wParam, reinterpret_cast<WPARAM>(BLOCKING)) << name;
        EXPECT_EQ(posts[0].lParam, static_cast<LPARAM>(BLOCKING_PID)) << name;
        EXPECT_EQ(posts[0].time, ReadAt(row.toldAt)) << name;
      }
    }
  }
}

// Once for each window that comes in front and blocks: not for its dialog,
// not for a window that does not block, and again for the same window once
// another was in front, or for its handle once another process has it. Each
// cycle moves the pointer, so each has something to send and looks.
TEST_F(BlockingWindowTest, TheUiThreadIsToldEachTimeABlockingWindowComesInFront) {
  const struct {
    HWND focus;
    DWORD newProcessOfBlocking;  // BLOCKING's handle passes to this process; 0: no change
    bool told;
  } steps[] = {
      {OTHER_PROGRAM, 0, false},   {BLOCKING, 0, true},
      {BLOCKING_DIALOG, 0, false}, {OTHER_PROGRAM, 0, false},
      {BLOCKING_DIALOG, 0, true},  {OTHER_BLOCKING, 0, true},
      {nullptr, 0, false},         {OTHER_BLOCKING, 0, true},
      {BLOCKING, 8, false},        {BLOCKING, BLOCKING_PID, true},
  };
  Frame moving;
  moving.pad.sThumbLX = 20000;
  // The first cycle has no time to move in, and so does not look.
  std::vector<Frame> frames(sizeof(steps) / sizeof(steps[0]) + 1, moving);
  for (size_t i = 1; i < frames.size(); ++i) {
    const auto step = steps[i - 1];
    frames[i].onRead = [step] {
      if (step.newProcessOfBlocking) fake::AddWindow(BLOCKING, nullptr, step.newProcessOfBlocking);
      fake::SetFocus(step.focus);
    };
  }
  fake::PlayFrames(frames);
  fake::RunPollThread();
  const auto posts = fake::CallsOf(CallKind::PostMessage);
  size_t next = 0;
  for (size_t i = 0; i < frames.size() - 1; ++i) {
    if (!steps[i].told) continue;
    ASSERT_LT(next, posts.size()) << "step " << i;
    const fake::Call& post = posts[next++];
    const HWND topLevel = steps[i].focus == BLOCKING_DIALOG ? BLOCKING : steps[i].focus;
    EXPECT_EQ(post.time, ReadAt(static_cast<int>(i + 1))) << "step " << i;
    EXPECT_EQ(post.message, WMU_FOREGROUND_BLOCKED) << "step " << i;
    EXPECT_EQ(post.wParam, reinterpret_cast<WPARAM>(topLevel)) << "step " << i;
    EXPECT_EQ(post.lParam,
              static_cast<LPARAM>(topLevel == BLOCKING ? BLOCKING_PID : OTHER_BLOCKING_PID))
        << "step " << i;
  }
  EXPECT_EQ(next, posts.size()) << "no more than one a window";
}

// Run as administrator, Korvane is at the level of the windows that run so:
// its own level is read as the poll thread starts, and nothing is held back.
TEST_F(BlockingWindowTest, RunAsAdministratorItReachesAdministratorWindows) {
  fake::SetOwnIntegrity(SECURITY_MANDATORY_HIGH_RID);
  fake::SetFocus(BLOCKING);
  std::vector<Frame> frames(3);
  frames[0].keystrokes = {Event(VK_PAD_RTRIGGER, XINPUT_KEYSTROKE_KEYDOWN)};
  frames[1].keystrokes = {Event(VK_PAD_RTRIGGER, XINPUT_KEYSTROKE_KEYUP)};
  fake::PlayFrames(frames);
  fake::RunPollThread();
  const std::vector<Sent> records = ButtonRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].delivered && !records[0].up);
  EXPECT_TRUE(records[1].delivered && records[1].up);
  EXPECT_TRUE(fake::Holding().empty());
  EXPECT_TRUE(fake::CallsOf(CallKind::PostMessage).empty());
  EXPECT_EQ(fake::OpenTokenHandles(), 0);
}

// Windows drops motion too, but sending it costs nothing and nothing of it is
// kept: with a blocking window in front the pointer, wheel and tilt go out
// exactly as they do without it.
TEST_F(BlockingWindowTest, MotionGoesOutAsItDoesWithoutTheWindow) {
  const auto run = [](bool blocking) {
    SetUpDesktop();
    fake::SetFocus(OTHER_PROGRAM);
    Frame moving;
    moving.pad.sThumbLX = 30000;
    moving.pad.sThumbLY = -12000;
    moving.pad.sThumbRX = 25000;
    moving.pad.sThumbRY = 20000;
    std::vector<Frame> frames(12, moving);
    if (blocking) {
      frames[2].onRead = [] { fake::SetFocus(BLOCKING); };
      frames[8].onRead = [] { fake::SetFocus(OTHER_PROGRAM); };
    }
    fake::PlayFrames(frames);
    fake::RunPollThread();
    std::vector<std::string> motion;
    for (const fake::Call& call : fake::Calls()) {
      if (call.kind == CallKind::SendInput) {
        motion.push_back(std::to_string(call.input.mi.dwFlags) + " " +
                         std::to_string(call.input.mi.dx) + "," + std::to_string(call.input.mi.dy) +
                         " " + std::to_string(call.input.mi.mouseData));
      } else if (call.kind == CallKind::PostMessage && call.message == WM_MOUSEHWHEEL) {
        motion.push_back("tilt " + std::to_string(call.wParam));
      }
    }
    return motion;
  };
  const std::vector<std::string> free = run(false);
  ASSERT_GT(free.size(), 20u) << "pointer, wheel and tilt all sent";
  EXPECT_EQ(run(true), free);
}

}  // namespace
