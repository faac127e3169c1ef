// The balloons: the one that says the gesture enabled the mapping again, with
// the Disable command's state updates beside it, and the one for a window that
// blocks input, once a minute for each window and only while the user can be
// told.
#include <vector>

#include "shell_fixture.h"

using namespace shell_tests;

namespace {

// The blocked balloon's texts, for this test program in front and for a
// program whose name cannot be read.
constexpr wchar_t NAMED_BLOCKED_TEXT[] =
    L"Windows does not let Korvane control shell_tests.exe, which runs with more rights than "
    L"Korvane (as "
    L"administrator, for example). Switch to another window, or use the mouse and keyboard.";
constexpr wchar_t NAMELESS_BLOCKED_TEXT[] =
    L"Windows does not let Korvane control the program in front, which runs with more rights than "
    L"Korvane "
    L"(as administrator, for example). Switch to another window, or use the mouse and keyboard.";
// Of Windows 8 on, which the headers of the program's Windows version leave out.
constexpr int QUNS_APP_STATE = 7;

TEST_F(ShellTest, ToggleAndGestureFollowTheStateTable) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  struct Step {
    const char* name;
    bool gesture;  // else the Disable command
    LONG disabledAfter;
  };
  const Step steps[] = {
      {.name = "disable", .gesture = false, .disabledAfter = 1},
      {.name = "enable again", .gesture = false, .disabledAfter = 0},
      {.name = "disable once more", .gesture = false, .disabledAfter = 1},
      {.name = "gesture while disabled", .gesture = true, .disabledAfter = 0},
      {.name = "gesture while enabled", .gesture = true, .disabledAfter = 0},
  };
  for (const Step& s : steps) {
    shellfake::Reset();
    if (s.gesture) {
      SendMessageW(window, WMU_GESTURE_ENABLE, 0, 0);
    } else {
      SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_DISABLE, 0), 0);
    }
    EXPECT_EQ(g_disabled.load(), s.disabledAfter) << s.name;
    const auto& requests = shellfake::Requests();
    ASSERT_EQ(requests.size(), s.gesture ? 2u : 1u) << s.name;
    if (s.gesture) {
      const NOTIFYICONDATAW& balloon = requests[0].record;
      EXPECT_EQ(requests[0].operation, static_cast<DWORD>(NIM_MODIFY)) << s.name;
      EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO | NIF_REALTIME)) << s.name;
      EXPECT_EQ(std::wstring(balloon.szInfoTitle), L"Korvane") << s.name;
      EXPECT_EQ(std::wstring(balloon.szInfo), L"Korvane Enabled") << s.name;
      EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_INFO)) << s.name;
      EXPECT_EQ(balloon.uTimeout, BALLOON_TIMEOUT_MS) << s.name;
      EXPECT_EQ(balloon.hIcon, nullptr) << s.name;
      EXPECT_EQ(balloon.szTip[0], L'\0') << s.name;
    }
    const NOTIFYICONDATAW update = requests.back().record;
    EXPECT_EQ(requests.back().operation, static_cast<DWORD>(NIM_MODIFY)) << s.name;
    EXPECT_EQ(update.hWnd, window) << s.name;
    EXPECT_EQ(update.uID, TRAY_ICON_ID) << s.name;
    EXPECT_EQ(update.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP)) << s.name;
    EXPECT_EQ(update.uCallbackMessage, 0u) << s.name;
    EXPECT_EQ(requests.back().icon, Small(s.disabledAfter ? IDI_DISABLED : IDI_APP)) << s.name;
    EXPECT_EQ(Tip(update), s.disabledAfter ? L"Korvane Ver.1.1 (Disabled)" : L"Korvane Ver.1.1")
        << s.name;
  }
}

// The poll thread's notice of a window of a program run as administrator:
// a balloon once for that window, with the program's file name, none again
// for it within the minute (across the tick count's wrap), at once for
// another window or for the same handle in another process; it changes
// nothing of the icon's state.
TEST_F(ShellTest, TheBlockedBalloonComesOncePerWindowAMinute) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  g_disabled.store(1);
  shellfake::FreezeTicks(0u - 30000);
  const HWND first = reinterpret_cast<HWND>(0x1230);
  const HWND second = reinterpret_cast<HWND>(0x4560);
  const DWORD self = GetCurrentProcessId();
  const DWORD gone = 0xFFFFFFF0;  // no such process: its name cannot be read
  const std::wstring named = NAMED_BLOCKED_TEXT;
  const std::wstring nameless = NAMELESS_BLOCKED_TEXT;
  const struct {
    const char* name;
    DWORD afterMs;  // since the step before
    HWND blocked;
    DWORD processId;
    const std::wstring* text;  // null: no balloon
  } steps[] = {
      {.name = "a window comes in front",
       .afterMs = 0,
       .blocked = first,
       .processId = self,
       .text = &named},
      {.name = "the same window again",
       .afterMs = 1000,
       .blocked = first,
       .processId = self,
       .text = nullptr},
      {.name = "another window",
       .afterMs = 0,
       .blocked = second,
       .processId = self,
       .text = &named},
      {.name = "the first again, just within the minute",
       .afterMs = 58999,
       .blocked = first,
       .processId = self,
       .text = nullptr},
      {.name = "the first, a minute after its balloon",
       .afterMs = 1,
       .blocked = first,
       .processId = self,
       .text = &named},
      {.name = "its handle in another process",
       .afterMs = 0,
       .blocked = first,
       .processId = gone,
       .text = &nameless},
      {.name = "the second, within the minute",
       .afterMs = 0,
       .blocked = second,
       .processId = self,
       .text = nullptr},
      {.name = "the second, a minute after its balloon",
       .afterMs = 1000,
       .blocked = second,
       .processId = self,
       .text = &named},
  };
  for (const auto& step : steps) {
    shellfake::AdvanceTicks(step.afterMs);
    const size_t before = shellfake::Requests().size();
    SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(step.blocked),
                 static_cast<LPARAM>(step.processId));
    const auto& requests = shellfake::Requests();
    if (step.text == nullptr) {
      EXPECT_EQ(requests.size(), before) << step.name;
      continue;
    }
    ASSERT_EQ(requests.size(), before + 1) << step.name;
    const NOTIFYICONDATAW& balloon = requests.back().record;
    EXPECT_EQ(requests.back().operation, static_cast<DWORD>(NIM_MODIFY)) << step.name;
    EXPECT_EQ(balloon.hWnd, window) << step.name;
    EXPECT_EQ(balloon.uID, TRAY_ICON_ID) << step.name;
    EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO | NIF_REALTIME)) << step.name;
    EXPECT_EQ(std::wstring(balloon.szInfoTitle), L"Korvane") << step.name;
    EXPECT_EQ(std::wstring(balloon.szInfo), *step.text) << step.name;
    EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING)) << step.name;
    EXPECT_EQ(balloon.uTimeout, BALLOON_TIMEOUT_MS) << step.name;
    EXPECT_EQ(balloon.hIcon, nullptr) << step.name;
    EXPECT_EQ(balloon.szTip[0], L'\0') << step.name;
  }
  EXPECT_EQ(g_disabled.load(), 1);
}

// As many windows as are remembered each keep their minute; one more makes
// the window told longest ago the one forgotten, and only that one.
TEST_F(ShellTest, TheBlockedBalloonRemembersItsWindowsOldestForgottenFirst) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  shellfake::FreezeTicks(100000);
  const DWORD self = GetCurrentProcessId();
  const auto blocked = [](size_t n) { return reinterpret_cast<HWND>(0x5000 + 0x10 * n); };
  const auto comesInFront = [&](size_t n) {
    const size_t before = shellfake::Requests().size();
    shellfake::AdvanceTicks(10);
    SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(blocked(n)),
                 static_cast<LPARAM>(self));
    return shellfake::Requests().size() > before;
  };
  for (size_t n = 0; n < BLOCKED_WINDOWS_REMEMBERED; ++n) EXPECT_TRUE(comesInFront(n)) << n;
  for (size_t n = 0; n < BLOCKED_WINDOWS_REMEMBERED; ++n) {
    EXPECT_FALSE(comesInFront(n)) << "window " << n << " told again within its minute";
  }
  EXPECT_TRUE(comesInFront(BLOCKED_WINDOWS_REMEMBERED)) << "one more window";
  EXPECT_FALSE(comesInFront(1)) << "the second told longest ago, still remembered";
  EXPECT_TRUE(comesInFront(0)) << "the first, forgotten for the newest";
}

// While Windows says it would drop a balloon unseen (a full-screen game or
// program, quiet time after the first sign-in, the user away), none is asked for and
// the window's minute is not used up: the next time that window comes in
// front, once the user can be told, it comes. A state that lets it through,
// or a query that fails, asks for it at once. A balloon that the shell
// refuses counts for nothing either, and the minute starts with the one it
// takes.
TEST_F(ShellTest, TheBlockedBalloonWaitsUntilTheUserCanBeTold) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  shellfake::FreezeTicks(100000);
  const struct {
    const char* name;
    HRESULT result;
    int state;
    bool asked;
  } cases[] = {
      {.name = "not present (away, the screen locked)",
       .result = S_OK,
       .state = QUNS_NOT_PRESENT,
       .asked = false},
      {.name = "busy (a full-screen program)", .result = S_OK, .state = QUNS_BUSY, .asked = false},
      {.name = "a full-screen Direct3D game",
       .result = S_OK,
       .state = QUNS_RUNNING_D3D_FULL_SCREEN,
       .asked = false},
      {.name = "presentation mode",
       .result = S_OK,
       .state = QUNS_PRESENTATION_MODE,
       .asked = false},
      {.name = "quiet time after the first sign-in",
       .result = S_OK,
       .state = QUNS_QUIET_TIME,
       .asked = false},
      {.name = "accepts notifications",
       .result = S_OK,
       .state = QUNS_ACCEPTS_NOTIFICATIONS,
       .asked = true},
      {.name = "a full-screen app", .result = S_OK, .state = QUNS_APP_STATE, .asked = true},
      {.name = "the query fails", .result = E_FAIL, .state = QUNS_BUSY, .asked = true},
  };
  const DWORD self = GetCurrentProcessId();
  HWND blocked = reinterpret_cast<HWND>(0x2000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    blocked = reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(blocked) + 0x10);
    shellfake::Reset();
    shellfake::FreezeTicks(100000);
    shellfake::SetNotificationState(c.result, c.state);
    SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(blocked),
                 static_cast<LPARAM>(self));
    EXPECT_EQ(shellfake::NotificationStateQueries(), 1);
    ASSERT_EQ(shellfake::Requests().size(), c.asked ? 1u : 0u);
    if (!c.asked) {
      // The window comes in front again a second later, the user back.
      shellfake::AdvanceTicks(1000);
      shellfake::SetNotificationState(S_OK, QUNS_ACCEPTS_NOTIFICATIONS);
      SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(blocked),
                   static_cast<LPARAM>(self));
      ASSERT_EQ(shellfake::Requests().size(), 1u) << "not told once the user could be";
    }
    const NOTIFYICONDATAW& balloon = shellfake::Requests()[0].record;
    EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO | NIF_REALTIME));
    EXPECT_EQ(std::wstring(balloon.szInfo), NAMED_BLOCKED_TEXT);
    // Told now: the minute has started.
    SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(blocked),
                 static_cast<LPARAM>(self));
    EXPECT_EQ(shellfake::Requests().size(), 1u) << "told twice within the minute";
  }

  // Refused by the shell, twice: each next turn in front asks again; the one
  // the shell takes starts the minute.
  shellfake::Reset();
  shellfake::FreezeTicks(200000);
  const HWND refused = reinterpret_cast<HWND>(0x3000);
  shellfake::Script({{FALSE, ERROR_TIMEOUT}, {FALSE, NO_ERROR_SET}, {TRUE, NO_ERROR_SET}});
  for (int turn = 0; turn < 4; ++turn) {
    shellfake::AdvanceTicks(500);
    SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(refused),
                 static_cast<LPARAM>(self));
  }
  EXPECT_EQ(shellfake::Operations(), (std::vector<DWORD>{NIM_MODIFY, NIM_MODIFY, NIM_MODIFY}));
  for (const shellfake::Request& request : shellfake::Requests()) {
    EXPECT_EQ(std::wstring(request.record.szInfo), NAMED_BLOCKED_TEXT);
  }
}

}  // namespace
