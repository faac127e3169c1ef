// Foreground watch: the walk to the top-level window, the image-name rule,
// caching by window, and the failure paths.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "foreground.h"

namespace {

// Read before any test runs (constant initialisation comes before any other):
// the watch's state when the process starts.
const LONG START_MEDIA_MODE = g_mediaMode;
const HWND START_TOP_LEVEL = g_lastTopLevel;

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
    UpdateForegroundMode();
    return g_mediaMode;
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
    EXPECT_EQ(ModeWithFocusOn(11), c.media) << "path " << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(g_lastTopLevel, fake::Window(10));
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
  EXPECT_EQ(fake::CallsOf(fake::CallKind::OpenProcess)[0].value, DWORD(PROCESS_QUERY_LIMITED_INFORMATION));
}

TEST_F(ForegroundTest, NoFocusWindowTurnsMediaModeOffWithoutOpeningAnything) {
  // The first look with no focus matches the start value: nothing happens.
  fake::SetFocus(nullptr);
  UpdateForegroundMode();
  EXPECT_EQ(g_mediaMode, 0);
  EXPECT_EQ(fake::OpenProcessCalls(), 0);

  AddApp(10, 42, L"EHShell.exe");
  EXPECT_EQ(ModeWithFocusOn(10), 1);
  fake::SetFocus(nullptr);
  UpdateForegroundMode();
  EXPECT_EQ(g_mediaMode, 0);
  EXPECT_EQ(g_lastTopLevel, nullptr);
  EXPECT_EQ(fake::OpenProcessCalls(), 1);

  // A window that has gone before its process is asked for.
  EXPECT_EQ(ModeWithFocusOn(99), 0);
  EXPECT_EQ(g_lastTopLevel, fake::Window(99));
  EXPECT_EQ(fake::OpenProcessCalls(), 1);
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
    EXPECT_EQ(g_lastTopLevel, fake::Window(30)) << c.name;
  }
}

TEST_F(ForegroundTest, AFailedQueryLeavesTheFocusFieldAsTheLastQueryWroteIt) {
  AddApp(10, 42, L"EHShell.exe");
  EXPECT_EQ(ModeWithFocusOn(10), 1);
  fake::SetGuiThreadInfoFails(true);
  fake::SetFocus(nullptr);
  UpdateForegroundMode();
  EXPECT_EQ(g_mediaMode, 1);
  EXPECT_EQ(g_foregroundInfo.cbSize, DWORD(sizeof(GUITHREADINFO)));
}

}  // namespace
