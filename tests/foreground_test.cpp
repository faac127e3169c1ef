// Foreground watch: the walk to the top-level window, the image-name rule,
// caching by window, and the failure paths.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "foreground.h"

namespace {

// The watch's state as the poll thread starts: PollThreadProc makes a fresh one.
const PollThreadState START = {};
const LONG START_MEDIA_MODE = START.foreground.mediaMode;
const HWND START_TOP_LEVEL = START.foreground.lastTopLevel;

TEST(ForegroundStart, MediaModeIsOffAndNoWindowExaminedAtProcessStart) {
  EXPECT_EQ(START_MEDIA_MODE, 0);
  EXPECT_EQ(START_TOP_LEVEL, nullptr);
}

class ForegroundTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }

  // A top-level window of process `pid` with a child control and an owned dialog.
  static void AddApp(int top, DWORD pid, const std::wstring& path) {
    fake::AddProcess(pid, path);
    fake::AddWindow(fake::Window(top), nullptr, pid);
    fake::AddWindow(fake::Window(top + 1), fake::Window(top), pid);      // child control
    fake::AddWindow(fake::Window(top + 2), fake::Window(top), pid);      // owned dialog
    fake::AddWindow(fake::Window(top + 3), fake::Window(top + 2), pid);  // its control
  }

  static LONG ModeWithFocusOn(int window) {
    fake::SetFocus(fake::Window(window));
    NewBlockingWindowInFront(fake::Poll().foreground);
    return fake::Poll().foreground.mediaMode;
  }
};

TEST_F(ForegroundTest, MediaModeFollowsTheImageFileName) {
  const struct {
    const wchar_t* path;
    LONG media;
  } cases[] = {
      {L"C:\\Windows\\ehome\\EHShell.exe", 1},
      {L"D:\\elsewhere\\ehshell.EXE", 1},
      {L"EHSHELL.exe", 1},
      {L"C:\\Windows\\ehome\\EHShell2.exe", 0},
      {L"C:\\Windows\\ehome\\EHShell.exe.bak", 0},
      {L"C:\\EHShell.exe\\notepad.exe", 0},
      {L"C:\\Windows\\notepad.exe", 0},
  };
  for (const auto& c : cases) {
    fake::Reset();
    AddApp(10, 42, c.path);
    EXPECT_EQ(ModeWithFocusOn(11), c.media)
        << "path " << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(fake::Poll().foreground.lastTopLevel, fake::Window(10));
    EXPECT_EQ(fake::OpenProcessHandles(), 0) << "handle closed";
  }
}

TEST_F(ForegroundTest, LooksUpOnlyWhenTheTopLevelWindowChanges) {
  AddApp(10, 42, L"C:\\Windows\\ehome\\EHShell.exe");
  AddApp(20, 43, L"C:\\Windows\\explorer.exe");

  EXPECT_EQ(ModeWithFocusOn(11), 1);
  // Other controls and the shell's own dialog share its top-level window.
  EXPECT_EQ(ModeWithFocusOn(10), 1);
  EXPECT_EQ(ModeWithFocusOn(13), 1);
  EXPECT_EQ(fake::OpenProcessCalls(), 1);

  EXPECT_EQ(ModeWithFocusOn(21), 0);
  EXPECT_EQ(fake::OpenProcessCalls(), 2);
  EXPECT_EQ(ModeWithFocusOn(12), 1);
  EXPECT_EQ(fake::OpenProcessCalls(), 3);
  EXPECT_EQ(fake::CallsOf(fake::CallKind::OpenProcess)[0].value,
            DWORD(PROCESS_QUERY_LIMITED_INFORMATION));
}

TEST_F(ForegroundTest, NoFocusWindowTurnsMediaModeOffWithoutOpeningAnything) {
  // The first look with no focus matches the start value: nothing happens.
  fake::SetFocus(nullptr);
  NewBlockingWindowInFront(fake::Poll().foreground);
  EXPECT_EQ(fake::Poll().foreground.mediaMode, 0);
  EXPECT_EQ(fake::OpenProcessCalls(), 0);

  // A shell run as administrator: media mode, and input blocked.
  AddApp(10, 42, L"EHShell.exe");
  fake::SetIntegrity(42, SECURITY_MANDATORY_HIGH_RID);
  EXPECT_EQ(ModeWithFocusOn(10), 1);
  EXPECT_EQ(fake::Poll().foreground.blocked, 1);
  // No window in front blocks nothing: a focus briefly lost while windows
  // change places must not eat a press.
  fake::SetFocus(nullptr);
  EXPECT_FALSE(NewBlockingWindowInFront(fake::Poll().foreground));
  EXPECT_EQ(fake::Poll().foreground.mediaMode, 0);
  EXPECT_EQ(fake::Poll().foreground.blocked, 0);
  EXPECT_EQ(fake::Poll().foreground.lastTopLevel, nullptr);
  EXPECT_EQ(fake::OpenProcessCalls(), 1);

  // A window that has gone before its process is asked for.
  EXPECT_EQ(ModeWithFocusOn(10), 1);
  EXPECT_EQ(ModeWithFocusOn(99), 0);
  EXPECT_EQ(fake::Poll().foreground.blocked, 0);
  EXPECT_EQ(fake::Poll().foreground.lastTopLevel, fake::Window(99));
  EXPECT_EQ(fake::OpenProcessCalls(), 2);
}

// Windows throws away what goes to a process of a higher integrity level. A
// window whose process, token or level cannot be read may be an
// administrator's of another account, so it blocks too; with our own level
// unknown nothing is above it.
TEST_F(ForegroundTest, InputIsBlockedByAProcessAboveOurLevelOrOneWhoseLevelCannotBeRead) {
  using fake::LevelRead;
  constexpr DWORD LOW = SECURITY_MANDATORY_LOW_RID, MEDIUM = SECURITY_MANDATORY_MEDIUM_RID,
                  HIGH = SECURITY_MANDATORY_HIGH_RID, SYSTEM = SECURITY_MANDATORY_SYSTEM_RID;
  struct Case {
    const char* name;
    DWORD own = MEDIUM;
    LevelRead ownRead = LevelRead::Readable;
    DWORD level = MEDIUM;
    LevelRead read = LevelRead::Readable;
    bool openable = true, nameReadable = true;
    bool blocked = false;
  };
  const Case cases[] = {
      {.name = "high over medium", .level = HIGH, .blocked = true},
      {.name = "system over medium", .level = SYSTEM, .blocked = true},
      {.name = "medium beside medium", .level = MEDIUM},
      {.name = "medium plus over medium", .level = MEDIUM + 0x100, .blocked = true},
      {.name = "low under medium", .level = LOW},
      {.name = "high beside high: run as administrator", .own = HIGH, .level = HIGH},
      {.name = "system over high", .own = HIGH, .level = SYSTEM, .blocked = true},
      {.name = "its token refused", .read = LevelRead::TokenRefused, .blocked = true},
      {.name = "its label unreadable", .read = LevelRead::QueryFails, .blocked = true},
      {.name = "its label without a level", .read = LevelRead::NoSubAuthority, .blocked = true},
      {.name = "its process cannot be opened", .openable = false, .blocked = true},
      {.name = "its token refused, run as administrator",
       .own = HIGH,
       .read = LevelRead::TokenRefused,
       .blocked = true},
      {.name = "its image name unreadable, high",
       .level = HIGH,
       .nameReadable = false,
       .blocked = true},
      {.name = "its image name unreadable, medium", .nameReadable = false},
      {.name = "our own token refused", .ownRead = LevelRead::TokenRefused, .level = SYSTEM},
      {.name = "our own label unreadable", .ownRead = LevelRead::QueryFails, .level = SYSTEM},
      {.name = "our own label without a level",
       .ownRead = LevelRead::NoSubAuthority,
       .level = SYSTEM},
      {.name = "both tokens refused",
       .ownRead = LevelRead::TokenRefused,
       .read = LevelRead::TokenRefused},
      {.name = "ours unreadable, its process unopenable",
       .ownRead = LevelRead::QueryFails,
       .openable = false},
      // Ours unread counts as above every level a label can hold, not only
      // the ones Windows gives.
      {.name = "our own label unreadable, its 0xFFFFFFFF",
       .ownRead = LevelRead::QueryFails,
       .level = 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::SetOwnIntegrity(c.own, c.ownRead);
    ReadOwnIntegrityLevel(fake::Poll().foreground);
    EXPECT_EQ(fake::OpenTokenHandles(), 0) << c.name << ": our token closed";
    AddApp(10, 42, L"C:\\Windows\\System32\\Taskmgr.exe");
    fake::AddProcess(42, L"C:\\Windows\\System32\\Taskmgr.exe", c.openable, c.nameReadable);
    fake::SetIntegrity(42, c.level, c.read);
    fake::SetFocus(fake::Window(13));
    EXPECT_EQ(NewBlockingWindowInFront(fake::Poll().foreground), c.blocked) << c.name;
    EXPECT_EQ(fake::Poll().foreground.blocked, c.blocked ? 1 : 0) << c.name;
    EXPECT_EQ(fake::OpenProcessHandles(), 0) << c.name << ": process closed";
    EXPECT_EQ(fake::OpenTokenHandles(), 0) << c.name << ": token closed";
    // The same window again: nothing looked up, nothing new to tell.
    fake::SetFocus(fake::Window(11));
    EXPECT_FALSE(NewBlockingWindowInFront(fake::Poll().foreground)) << c.name;
    EXPECT_EQ(fake::Poll().foreground.blocked, c.blocked ? 1 : 0) << c.name;
    EXPECT_EQ(fake::OpenProcessCalls(), 1) << c.name;
  }
}

// Without a focused control (a game that clears the focus, a minimised active
// window) the active window decides, and without that the foreground window.
TEST_F(ForegroundTest, WithoutAFocusTheActiveWindowOrElseTheForegroundWindowDecides) {
  AddApp(10, 42, L"C:\\Windows\\ehome\\EHShell.exe");
  AddApp(20, 43, L"C:\\Windows\\System32\\Taskmgr.exe");
  fake::SetIntegrity(43, SECURITY_MANDATORY_HIGH_RID);
  const HWND NONE = nullptr;
  const struct {
    const char* name;
    HWND focus, active, foreground;
    HWND examined;
    LONG media, blocked;
  } cases[] = {
      {"the focus over the active window", fake::Window(11), fake::Window(20), fake::Window(20),
       fake::Window(10), 1, 0},
      {"no focus: the active window", NONE, fake::Window(20), fake::Window(10), fake::Window(20), 0,
       1},
      {"no focus: the active window's dialog", NONE, fake::Window(12), NONE, fake::Window(10), 1,
       0},
      {"neither: the foreground window", NONE, NONE, fake::Window(21), fake::Window(20), 0, 1},
      {"none of them", NONE, NONE, NONE, NONE, 0, 0},
  };
  for (const auto& c : cases) {
    fake::SetFront(c.focus, c.active, c.foreground);
    NewBlockingWindowInFront(fake::Poll().foreground);
    EXPECT_EQ(fake::Poll().foreground.lastTopLevel, c.examined) << c.name;
    EXPECT_EQ(fake::Poll().foreground.mediaMode, c.media) << c.name;
    EXPECT_EQ(fake::Poll().foreground.blocked, c.blocked) << c.name;
  }
}

// A window handle can pass to another process; the watch sees it without
// opening a process in every cycle.
TEST_F(ForegroundTest, AHandleIsLookedUpAgainOnceAnotherProcessHasIt) {
  AddApp(10, 42, L"C:\\Windows\\explorer.exe");
  fake::AddProcess(50, L"C:\\Windows\\ehome\\EHShell.exe");
  fake::SetIntegrity(50, SECURITY_MANDATORY_HIGH_RID);
  EXPECT_EQ(ModeWithFocusOn(11), 0);
  EXPECT_EQ(ModeWithFocusOn(10), 0);
  EXPECT_EQ(fake::OpenProcessCalls(), 1);
  fake::AddWindow(fake::Window(10), nullptr, 50);
  EXPECT_EQ(ModeWithFocusOn(11), 1);
  EXPECT_EQ(fake::Poll().foreground.blocked, 1);
  EXPECT_EQ(fake::Poll().foreground.lastTopLevel, fake::Window(10));
  EXPECT_EQ(fake::Poll().foreground.lastTopLevelProcess, 50u);
  EXPECT_EQ(ModeWithFocusOn(10), 1);
  EXPECT_EQ(fake::OpenProcessCalls(), 2);
}

TEST_F(ForegroundTest, FailedLookupsLeaveMediaModeOffCloseTheHandleAndAreNotRetried) {
  const struct {
    const char* name;
    bool openable, nameReadable;
    std::wstring path;
  } cases[] = {
      {"process cannot be opened", false, true, L"EHShell.exe"},
      {"image name unreadable", true, false, L"EHShell.exe"},
      {"path longer than the buffer", true, true, std::wstring(300, L'a') + L"\\EHShell.exe"},
  };
  for (const auto& c : cases) {
    fake::Reset();
    AddApp(10, 42, L"C:\\ehome\\EHShell.exe");
    fake::AddProcess(50, c.path, c.openable, c.nameReadable);
    fake::AddWindow(fake::Window(30), nullptr, 50);
    fake::AddWindow(fake::Window(31), fake::Window(30), 50);
    EXPECT_EQ(ModeWithFocusOn(10), 1) << c.name;
    EXPECT_EQ(ModeWithFocusOn(31), 0) << c.name;
    EXPECT_EQ(ModeWithFocusOn(30), 0) << c.name;
    EXPECT_EQ(fake::OpenProcessCalls(), 2) << c.name << ": no retry for the same window";
    EXPECT_EQ(fake::OpenProcessHandles(), 0) << c.name << ": handle closed";
    EXPECT_EQ(fake::Poll().foreground.lastTopLevel, fake::Window(30)) << c.name;
  }
}

// A query that fails tells nothing of the window in front: the last answer
// is not kept (input counts as blocked, media mode is off, nothing to tell),
// and the next query that answers examines its window anew, the same one too.
TEST_F(ForegroundTest, AFailedQueryCountsAsBlockedAndTheNextAnswerIsExaminedAnew) {
  AddApp(10, 42, L"EHShell.exe");
  AddApp(20, 43, L"C:\\Windows\\System32\\Taskmgr.exe");
  fake::SetIntegrity(43, SECURITY_MANDATORY_HIGH_RID);
  const struct {
    bool fails;
    int focus;  // 0: none
    bool told;
    LONG media, blocked;
    int lookups;  // processes opened so far
  } steps[] = {
      {false, 11, false, 1, 0, 1}, {true, 11, false, 0, 1, 1},  {false, 11, false, 1, 0, 2},
      {false, 21, true, 0, 1, 3},  {true, 21, false, 0, 1, 3},  {false, 21, true, 0, 1, 4},
      {true, 0, false, 0, 1, 4},   {false, 0, false, 0, 0, 4},  {true, 11, false, 0, 1, 4},
      {true, 11, false, 0, 1, 4},  {false, 13, false, 1, 0, 5},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const auto& step = steps[i];
    fake::SetGuiThreadInfoFails(step.fails);
    fake::SetFocus(step.focus != 0 ? fake::Window(step.focus) : nullptr);
    EXPECT_EQ(NewBlockingWindowInFront(fake::Poll().foreground), step.told) << "step " << i;
    EXPECT_EQ(fake::Poll().foreground.mediaMode, step.media) << "step " << i;
    EXPECT_EQ(fake::Poll().foreground.blocked, step.blocked) << "step " << i;
    EXPECT_EQ(fake::OpenProcessCalls(), step.lookups) << "step " << i;
    EXPECT_EQ(fake::Poll().foreground.info.cbSize, DWORD(sizeof(GUITHREADINFO))) << "step " << i;
  }
}

}  // namespace
