// The shell's logic against a recording tray: bounded tooltip texts, the add
// retry, the toggle and balloon states, the re-add after a shell restart, the
// class icons, the messages let through the message filter, and the main
// window's dispatch, on a real window built from the real resources.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_window.h"
#include "messages.h"
#include "program_window.h"
#include "reference_picture.h"
#include "poll_loop.h"
#include "resource.h"
#include "shell_fake.h"
#include "small_icon.h"
#include "test_strings.h"
#include "tray.h"

// For the failure messages: which icon, at what size.
std::ostream& operator<<(std::ostream& out, const IconLook& look) {
  return out << "icon " << look.id << " of " << look.size << " px";
}

namespace {

constexpr DWORD NO_ERROR_SET = 0;

// The blocked balloon's texts, for this test program in front and for a
// program whose name cannot be read.
constexpr wchar_t NAMED_BLOCKED_TEXT[] =
    L"Windows does not let Korvane control shell_tests.exe, which runs with more rights than Korvane (as "
    L"administrator, for example). Switch to another window, or use the mouse and keyboard.";
constexpr wchar_t NAMELESS_BLOCKED_TEXT[] =
    L"Windows does not let Korvane control the program in front, which runs with more rights than Korvane "
    L"(as administrator, for example). Switch to another window, or use the mouse and keyboard.";
// Of Windows 8 on, which the headers of the program's Windows version leave out.
constexpr int QUNS_APP_STATE = 7;

HICON Icon(UINT id) { return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)); }

// The icon `id` at the small-icon size of the display's scale.
IconLook Small(UINT id) { return IconLook{id, SmallIconSize(SystemDpi())}; }

std::wstring Tip(const NOTIFYICONDATAW& record) { return record.szTip; }

// A tray with no window whose texts and icons come from `module`.
void TrayOver(HMODULE module) {
  SetUpTray(nullptr, module);
  shellfake::Reset();
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShell();
    shellfake::Reset();
    g_hInstance = GetModuleHandleW(nullptr);
    g_disabled.store(0);
    g_stopRequested.store(0);
    g_versionMajor = 1;
    g_versionMinor = 1;
  }

  void TearDown() override {
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
    if (g_pollThread != nullptr) CloseHandle(g_pollThread);
    g_pollThread = nullptr;
    // The teardown's quit message is meant for a loop these tests do not run.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // The main window exactly as the program creates it; nullptr when its
  // creation failed.
  HWND Create() {
    LoadStringW(g_hInstance, IDS_APP_NAME, g_title, NAME_CHARS);
    LoadStringW(g_hInstance, IDS_CLASS_NAME, g_className, NAME_CHARS);
    RegisterMainClass(g_hInstance);
    window_ = CreateMainWindow();
    return window_;
  }

  // The last state update sent to the shell.
  NOTIFYICONDATAW LastModify() {
    const auto& requests = shellfake::Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->operation == NIM_MODIFY) return it->record;
    }
    ADD_FAILURE() << "no NIM_MODIFY was sent";
    return NOTIFYICONDATAW{};
  }

  HWND window_ = nullptr;
};

// Each test starts with the shell reset: the shell's restart message not yet
// known, so the set-up shows whether the message filter is opened for it
// before that number is known.
TEST_F(ShellTest, CreationSizesToThePictureAndAddsTheEnabledIcon) {
  // Until then that number is not known, and WM_NULL (0) is no shell restart.
  EXPECT_FALSE(OnTrayMessage(nullptr, WM_NULL, 0, 0));
  EXPECT_TRUE(shellfake::Requests().empty()) << "WM_NULL before the set-up asked the shell";

  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  // The picture at the display's DPI: 400 x 240 at 96, 600 x 360 at 144.
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, MulDiv(400, e2e::DisplayDpi(), 96));
  EXPECT_EQ(client.bottom - client.top, MulDiv(240, e2e::DisplayDpi(), 96));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_NE(g_pollThread, nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  ASSERT_TRUE(GetClassInfoExW(g_hInstance, g_className, &windowClass));
  EXPECT_EQ(windowClass.hIcon, Icon(IDI_APP));
  EXPECT_EQ(LookOfIcon(windowClass.hIconSm, g_hInstance), Small(IDI_APP))
      << "the small icon is IDI_APP's own image of the small-icon size, not one made from another";
  EXPECT_EQ(windowClass.hCursor, LoadCursorW(nullptr, IDC_ARROW));

  // Let through from a second start or a shell with fewer rights, and nothing else.
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  std::vector<shellfake::FilterChange> allowed = shellfake::FilterChanges();
  std::sort(allowed.begin(), allowed.end(),
            [](const auto& a, const auto& b) { return a.message < b.message; });
  EXPECT_EQ(allowed, (std::vector<shellfake::FilterChange>{
                         {window, WMU_SHOW_WINDOW, MSGFLT_ALLOW},
                         {window, taskbarCreated, MSGFLT_ALLOW},
                     }));

  ASSERT_EQ(shellfake::Operations(), std::vector<DWORD>{NIM_ADD});
  const NOTIFYICONDATAW& added = shellfake::Requests()[0].record;
  EXPECT_EQ(added.cbSize, sizeof(NOTIFYICONDATAW));
  EXPECT_EQ(added.hWnd, window);
  EXPECT_EQ(added.uID, TRAY_ICON_ID);
  EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(added.uCallbackMessage, WMU_TRAY_CALLBACK);
  EXPECT_EQ(shellfake::Requests()[0].icon, Small(IDI_APP));
  EXPECT_EQ(Tip(added), L"Korvane Ver.1.1");
}

TEST_F(ShellTest, BoundedTextsAreCutAtTheirBound) {
  TrayOver(GetModuleHandleW(nullptr));
  struct Case {
    const char* name;
    UINT formatId;
    int major, minor;
    BOOL loads;
    std::wstring expected;
  };
  const Case cases[] = {
      {"enabled tooltip", IDS_TIP_ENABLED, 1, 1, TRUE, L"Korvane Ver.1.1"},
      {"disabled tooltip", IDS_TIP_DISABLED, 1, 1, TRUE, L"Korvane Ver.1.1 (Disabled)"},
      {"largest version", IDS_TIP_DISABLED, 65535, 65535, TRUE,
       L"Korvane Ver.65535.65535 (Disabled)"},
      {"format longer than the bound", IDS_TEST_LONG_PLAIN, 1, 1, TRUE, std::wstring(63, L'x')},
      {"formatted text longer than the bound", IDS_TEST_LONG_FORMAT, 65535, 65535, TRUE,
       L"Ver.65535.65535" + std::wstring(48, L'y')},
      {"format that does not load", IDS_TEST_MISSING, 1, 1, FALSE, L"previous"},
  };
  for (const Case& c : cases) {
    g_versionMajor = c.major;
    g_versionMinor = c.minor;
    wchar_t tip[128];
    CopyText(tip, 128, L"previous");
    EXPECT_EQ(LoadTipText(c.formatId, tip), c.loads) << c.name;
    EXPECT_EQ(std::wstring(tip), c.expected) << c.name;
  }

  wchar_t title[BALLOON_TITLE_CHARS];
  CopyText(title, BALLOON_TITLE_CHARS, std::wstring(100, L'z').c_str());
  EXPECT_EQ(std::wstring(title), std::wstring(63, L'z'));
}

// The set-up's attempt at the icon never waits: one add, and a modify after a
// time-out (the add may have landed after all); a further add is the re-add
// timer's.
TEST_F(ShellTest, SetUpAddModifiesOnlyAfterATimeOutAndNeverWaits) {
  const shellfake::Answer ok = {TRUE, NO_ERROR_SET};
  const shellfake::Answer timeout = {FALSE, ERROR_TIMEOUT};
  const shellfake::Answer denied = {FALSE, ERROR_ACCESS_DENIED};
  struct Case {
    const char* name;
    std::vector<shellfake::Answer> answers;
    BOOL added;
    std::vector<DWORD> operations;
  };
  const Case cases[] = {
      {"first add succeeds", {ok}, TRUE, {NIM_ADD}},
      {"other error ends at once", {denied, ok}, FALSE, {NIM_ADD}},
      {"timed-out add had landed", {timeout, ok}, TRUE, {NIM_ADD, NIM_MODIFY}},
      {"timed out and not there", {timeout, timeout, ok}, FALSE, {NIM_ADD, NIM_MODIFY}},
      {"timed out, then the modify refused otherwise", {timeout, denied, ok}, FALSE,
       {NIM_ADD, NIM_MODIFY}},
  };
  for (const Case& c : cases) {
    shellfake::Reset();
    shellfake::Script(c.answers);
    EXPECT_EQ(AddTrayIcon(), c.added) << c.name;
    EXPECT_EQ(shellfake::Operations(), c.operations) << c.name;
    EXPECT_TRUE(shellfake::Sleeps().empty()) << c.name;
  }
}

// A refused or timed-out add (the notification area not there yet, or the
// shell busy) leaves the window and its poll thread running; the timer tries
// again until an add lands, in the look of that moment, whatever error the
// shell gave meanwhile, and the window's creation never waits for it.
TEST_F(ShellTest, RefusedAddLeavesTheProgramRunningAndRetries) {
  struct Case {
    const char* name;
    shellfake::Answer refused;
    std::vector<DWORD> setUp;  // the set-up's requests
  };
  const Case cases[] = {
      {"last error 0", {FALSE, NO_ERROR_SET}, {NIM_ADD}},
      {"file not found", {FALSE, ERROR_FILE_NOT_FOUND}, {NIM_ADD}},
      {"timed out", {FALSE, ERROR_TIMEOUT}, {NIM_ADD, NIM_MODIFY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_disabled.store(0);
    g_stopRequested.store(0);
    shellfake::Reset();
    // The set-up's requests, the Disable command's modify, the first retry's
    // add and modify, the second retry's add (timed out) and modify; the
    // third retry's add lands.
    std::vector<shellfake::Answer> answers(c.setUp.size(), c.refused);
    answers.insert(answers.end(), {c.refused, c.refused, c.refused, {FALSE, ERROR_TIMEOUT}, c.refused});
    shellfake::Script(answers);
    const HWND window = Create();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WaitForSingleObject(g_pollThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(g_stopRequested.load(), 0);
    EXPECT_EQ(shellfake::Operations(), c.setUp);
    EXPECT_TRUE(shellfake::TimerSet(TRAY_READD_TIMER_ID));

    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_DISABLE, 0), 0);
    for (int i = 0; i < 10 && shellfake::TimerSet(TRAY_READD_TIMER_ID); ++i) {
      EXPECT_EQ(SendMessageW(window, WM_TIMER, TRAY_READD_TIMER_ID, 0), 0);
    }
    std::vector<DWORD> expected = c.setUp;
    expected.insert(expected.end(), {NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD});
    EXPECT_EQ(shellfake::Operations(), expected);
    EXPECT_EQ(shellfake::TimerIntervals(TRAY_READD_TIMER_ID),
              std::vector<UINT>(3, TRAY_RETRY_MS));
    EXPECT_FALSE(shellfake::TimerSet(TRAY_READD_TIMER_ID));
    EXPECT_TRUE(shellfake::Sleeps().empty()) << "the window's thread never sleeps in a retry";
    const NOTIFYICONDATAW& landed = shellfake::Requests().back().record;
    EXPECT_EQ(landed.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(landed.uCallbackMessage, WMU_TRAY_CALLBACK);
    EXPECT_EQ(shellfake::Requests().back().icon, Small(IDI_DISABLED));
    EXPECT_EQ(Tip(landed), L"Korvane Ver.1.1 (Disabled)");

    DestroyWindow(window);
    EXPECT_EQ(shellfake::Operations().back(), static_cast<DWORD>(NIM_DELETE));
    CloseHandle(g_pollThread);
    g_pollThread = nullptr;
  }
}

TEST_F(ShellTest, ToggleAndGestureFollowTheStateTable) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  struct Step {
    const char* name;
    bool gesture;  // else the Disable command
    LONG disabledAfter;
  };
  const Step steps[] = {
      {"disable", false, 1},
      {"enable again", false, 0},
      {"disable once more", false, 1},
      {"gesture while disabled", true, 0},
      {"gesture while enabled", true, 0},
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
      {"a window comes in front", 0, first, self, &named},
      {"the same window again", 1000, first, self, nullptr},
      {"another window", 0, second, self, &named},
      {"the first again, just within the minute", 58999, first, self, nullptr},
      {"the first, a minute after its balloon", 1, first, self, &named},
      {"its handle in another process", 0, first, gone, &nameless},
      {"the second, within the minute", 0, second, self, nullptr},
      {"the second, a minute after its balloon", 1000, second, self, &named},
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
      {"not present (away, the screen locked)", S_OK, QUNS_NOT_PRESENT, false},
      {"busy (a full-screen program)", S_OK, QUNS_BUSY, false},
      {"a full-screen Direct3D game", S_OK, QUNS_RUNNING_D3D_FULL_SCREEN, false},
      {"presentation mode", S_OK, QUNS_PRESENTATION_MODE, false},
      {"quiet time after the first sign-in", S_OK, QUNS_QUIET_TIME, false},
      {"accepts notifications", S_OK, QUNS_ACCEPTS_NOTIFICATIONS, true},
      {"a full-screen app", S_OK, QUNS_APP_STATE, true},
      {"the query fails", E_FAIL, QUNS_BUSY, true},
  };
  const DWORD self = GetCurrentProcessId();
  HWND blocked = reinterpret_cast<HWND>(0x2000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    blocked = reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(blocked) + 0x10);
    shellfake::Reset();
    shellfake::FreezeTicks(100000);
    shellfake::SetNotificationState(c.result, c.state);
    SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(blocked), static_cast<LPARAM>(self));
    EXPECT_EQ(shellfake::NotificationStateQueries(), 1);
    ASSERT_EQ(shellfake::Requests().size(), c.asked ? 1u : 0u);
    if (!c.asked) {
      // The window comes in front again a second later, the user back.
      shellfake::AdvanceTicks(1000);
      shellfake::SetNotificationState(S_OK, QUNS_ACCEPTS_NOTIFICATIONS);
      SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(blocked), static_cast<LPARAM>(self));
      ASSERT_EQ(shellfake::Requests().size(), 1u) << "not told once the user could be";
    }
    const NOTIFYICONDATAW& balloon = shellfake::Requests()[0].record;
    EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO | NIF_REALTIME));
    EXPECT_EQ(std::wstring(balloon.szInfo), NAMED_BLOCKED_TEXT);
    // Told now: the minute has started.
    SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(blocked), static_cast<LPARAM>(self));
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
    SendMessageW(window, WMU_FOREGROUND_BLOCKED, reinterpret_cast<WPARAM>(refused), static_cast<LPARAM>(self));
  }
  EXPECT_EQ(shellfake::Operations(), (std::vector<DWORD>{NIM_MODIFY, NIM_MODIFY, NIM_MODIFY}));
  for (const shellfake::Request& request : shellfake::Requests()) {
    EXPECT_EQ(std::wstring(request.record.szInfo), NAMED_BLOCKED_TEXT);
  }
}

// The add keeps the name-only tooltip; a state update changes only the icon.
TEST_F(ShellTest, WithoutTheTooltipFormatsTheNameStaysInTheTooltip) {
  SetUpTray(nullptr, GetModuleHandleW(L"version.dll"));  // a module without our strings
  ASSERT_EQ(shellfake::Operations(), std::vector<DWORD>{NIM_ADD});
  EXPECT_EQ(Tip(shellfake::Requests()[0].record), L"Korvane");
  shellfake::Reset();
  UpdateTrayState(nullptr, FALSE);
  ASSERT_EQ(shellfake::Operations(), std::vector<DWORD>{NIM_MODIFY});
  const NOTIFYICONDATAW& update = shellfake::Requests()[0].record;
  EXPECT_EQ(update.uFlags, static_cast<UINT>(NIF_ICON));
  EXPECT_EQ(update.szTip[0], L'\0');
}

// Each attempt of the re-add is an add and, when that is refused, a modify;
// each next attempt comes from the window's timer, whatever the shell
// answered, and the window's thread never sleeps in it.
TEST_F(ShellTest, ShellRestartAddsTheIconAgainInItsCurrentState) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  const shellfake::Answer ok = {TRUE, NO_ERROR_SET};
  const shellfake::Answer timeout = {FALSE, ERROR_TIMEOUT};
  const shellfake::Answer denied = {FALSE, ERROR_ACCESS_DENIED};
  struct Case {
    const char* name;
    LONG disabled;
    std::vector<shellfake::Answer> answers;
    std::vector<DWORD> operations;
    size_t timedAttempts;
  };
  const Case cases[] = {
      {"enabled", 0, {}, {NIM_ADD}, 0},
      {"disabled, shell still starting", 1, {timeout, timeout, ok}, {NIM_ADD, NIM_MODIFY, NIM_ADD}, 1},
      {"timed-out add had landed", 0, {timeout, ok}, {NIM_ADD, NIM_MODIFY}, 0},
      {"the add's error decides, not the modify's",
       1,
       {timeout, denied, timeout, ok},
       {NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY},
       1},
      {"time-outs, then another error: the icon may be there all the same",
       0,
       {timeout, timeout, timeout, timeout, denied},
       {NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY},
       2},
      {"refused and not there, then an add that lands",
       1,
       {denied, denied, denied, denied},
       {NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD},
       2},
  };
  for (const Case& c : cases) {
    g_disabled.store(c.disabled);
    shellfake::Reset();
    shellfake::Script(c.answers);
    EXPECT_EQ(SendMessageW(window, taskbarCreated, 0, 0), 0) << c.name;
    for (int i = 0; i < 10 && shellfake::TimerSet(TRAY_READD_TIMER_ID); ++i) {
      EXPECT_EQ(SendMessageW(window, WM_TIMER, TRAY_READD_TIMER_ID, 0), 0) << c.name;
    }
    EXPECT_EQ(shellfake::Operations(), c.operations) << c.name;
    EXPECT_EQ(shellfake::TimerIntervals(TRAY_READD_TIMER_ID),
              std::vector<UINT>(c.timedAttempts, TRAY_RETRY_MS))
        << c.name;
    EXPECT_FALSE(shellfake::TimerSet(TRAY_READD_TIMER_ID)) << c.name;
    EXPECT_TRUE(shellfake::Sleeps().empty()) << c.name;
    for (const shellfake::Request& request : shellfake::Requests()) {
      const NOTIFYICONDATAW& added = request.record;
      EXPECT_EQ(added.hWnd, window) << c.name;
      EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP)) << c.name;
      EXPECT_EQ(added.uCallbackMessage, WMU_TRAY_CALLBACK) << c.name;
      EXPECT_EQ(request.icon, Small(c.disabled ? IDI_DISABLED : IDI_APP)) << c.name;
      EXPECT_EQ(Tip(added), c.disabled ? L"Korvane Ver.1.1 (Disabled)" : L"Korvane Ver.1.1")
          << c.name;
    }
  }
}

// Every icon handed to the shell is a load of the program's own, not shared:
// once the next one has replaced it, it is destroyed (the shell keeps a copy
// of its own), and the teardown destroys the last.
TEST_F(ShellTest, EachTrayIconIsDestroyedOnceReplaced) {
  // The set-up's add and modify time out; the re-add timer's add lands.
  shellfake::Script({{FALSE, ERROR_TIMEOUT}, {FALSE, ERROR_TIMEOUT}});
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_TIMER, TRAY_READD_TIMER_ID, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_DISABLE, 0), 0);
  SendMessageW(window, WMU_GESTURE_ENABLE, 0, 0);
  std::vector<HICON> handed;
  for (const shellfake::Request& request : shellfake::Requests()) {
    const HICON icon = request.record.hIcon;
    if (icon != nullptr && (handed.empty() || handed.back() != icon)) handed.push_back(icon);
  }
  ASSERT_EQ(handed.size(), 4u) << "set-up, re-add, Disable, gesture";
  ICONINFO info = {};
  for (size_t i = 0; i + 1 < handed.size(); ++i) {
    EXPECT_FALSE(GetIconInfo(handed[i], &info)) << "icon " << i << " was replaced and not destroyed";
  }
  ASSERT_TRUE(GetIconInfo(handed.back(), &info)) << "the icon the shell shows now was destroyed";
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyWindow(window);
  EXPECT_FALSE(GetIconInfo(handed.back(), &info)) << "the teardown left the last icon";
}

// Pixels of 32 bits, 0x00RRGGBB, row by row from the top.
BITMAPINFO TopDownFormat(int width, int height) {
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  return format;
}

// The picture as the window shows it, row by row from the top.
ReferencePicture ShownPicture() {
  ReferencePicture shown;
  BITMAP bitmap = {};
  if (GetObjectW(g_pictureBitmap, sizeof(bitmap), &bitmap) == 0) return shown;
  BITMAPINFO format = TopDownFormat(bitmap.bmWidth, bitmap.bmHeight);
  std::vector<DWORD> rows(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  const HDC screen = GetDC(nullptr);
  // Not while it is selected into the window's memory context.
  const HBITMAP placeholder = CreateBitmap(1, 1, 1, 1, nullptr);
  const HGDIOBJ selected = SelectObject(g_pictureDC, placeholder);
  GetDIBits(screen, g_pictureBitmap, 0, bitmap.bmHeight, rows.data(), &format, DIB_RGB_COLORS);
  SelectObject(g_pictureDC, selected);
  DeleteObject(placeholder);
  ReleaseDC(nullptr, screen);
  shown.width = bitmap.bmWidth;
  shown.height = bitmap.bmHeight;
  for (DWORD p : rows) shown.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  return shown;
}

// The picture drawn for the nearest larger scale, scaled to `size` with
// HALFTONE, as Windows scales a picture between the drawn ones.
ReferencePicture ScaledFrom(const ReferencePicture& drawn, SIZE size) {
  const BITMAPINFO format = TopDownFormat(drawn.width, drawn.height);
  std::vector<DWORD> source;
  for (COLORREF c : drawn.pixels) source.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  const HDC screen = GetDC(nullptr);
  const HDC target = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
  const HGDIOBJ old = SelectObject(target, bitmap);
  SetStretchBltMode(target, HALFTONE);
  SetBrushOrgEx(target, 0, 0, nullptr);
  StretchDIBits(target, 0, 0, size.cx, size.cy, 0, 0, drawn.width, drawn.height, source.data(), &format,
                DIB_RGB_COLORS, SRCCOPY);
  ReferencePicture scaled;
  scaled.width = size.cx;
  scaled.height = size.cy;
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) scaled.pixels.push_back(GetPixel(target, x, y));
  }
  SelectObject(target, old);
  DeleteObject(bitmap);
  DeleteDC(target);
  ReleaseDC(nullptr, screen);
  return scaled;
}

// What the window must show at `dpi`: the picture drawn for it, else the
// nearest larger drawn one scaled; the drawn one as the generator drew it.
ReferencePicture ExpectedPicture(UINT dpi) {
  UINT drawn = 288;
  for (UINT scale = 96; scale < 288; scale += 24) {
    if (scale >= dpi && DrawnPictureResource(scale) != 0) {
      drawn = scale;
      break;
    }
  }
  const ReferencePicture picture = DrawnPicture(GetModuleHandleW(nullptr), drawn);
  EXPECT_EQ(PixelDigest(picture), GeneratorDigest(drawn)) << "the picture drawn for " << drawn << " DPI";
  if (drawn == dpi) return picture;
  return ScaledFrom(picture, SIZE{MulDiv(400, dpi, 96), MulDiv(240, dpi, 96)});
}

int DifferingPixels(const ReferencePicture& a, const ReferencePicture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int differing = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
  return differing;
}

// The window is created at the DPI of its display: what Windows 10 tells of
// the window, else what Windows 8.1 tells of its display, else the system DPI
// of Windows 7 and 8 (the display's here); its window is the picture at that
// DPI in the frame of that DPI, and the picture is the one drawn for it (as the generator drew
// it), or between the drawn ones the nearest larger scaled.
TEST_F(ShellTest, CreationTakesThePictureOfItsDisplaysDpi) {
  struct Case {
    const char* name;
    UINT windowDpi, monitorDpi;
    UINT dpi;
  };
  const Case cases[] = {
      {"Windows 10 at 150 %", 144, 0, 144},
      {"Windows 10 at 125 %", 120, 96, 120},
      {"Windows 10 at 200 %", 192, 0, 192},
      {"Windows 10 at 300 %", 288, 0, 288},
      {"Windows 10 at 100 %", 96, 0, 96},
      {"Windows 10 at 225 %", 216, 0, 216},
      {"Windows 10 at 250 %", 240, 0, 240},
      {"Windows 10 at 137.5 %, between drawn scales", 132, 0, 132},
      {"Windows 10 at 350 %, beyond the drawn scales", 336, 0, 336},
      {"Windows 8.1 at 175 %", 0, 168, 168},
      {"Windows 7 and 8: the system DPI", 0, 0, e2e::DisplayDpi()},
  };
  const auto frameForDpi = reinterpret_cast<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(frameForDpi, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shellfake::Reset();
    shellfake::SetDpiLookups(c.windowDpi, c.monitorDpi);
    const HWND window = Create();
    ASSERT_NE(window, nullptr);
    // Wine keeps its frame at this display's DPI, whatever the lookups say:
    // the window asked for is the picture in the frame of its DPI.
    RECT frame = {0, 0, MulDiv(400, c.dpi, 96), MulDiv(240, c.dpi, 96)};
    frameForDpi(&frame, MAIN_WINDOW_STYLE, FALSE, 0, c.dpi);
    RECT now;
    GetWindowRect(window, &now);
    if (frame.right - frame.left <= GetSystemMetrics(SM_CXSCREEN)) {  // Wine clips it to the screen
      EXPECT_EQ(now.right - now.left, frame.right - frame.left);
      EXPECT_EQ(now.bottom - now.top, frame.bottom - frame.top);
    }
    EXPECT_EQ(DifferingPixels(ShownPicture(), ExpectedPicture(c.dpi)), 0);
    DestroyWindow(window);
    CloseHandle(g_pollThread);
    g_pollThread = nullptr;
  }
}

// Moved to a display of another scale: asked first, the window gives the size
// that holds the picture at the new DPI exactly; it then takes the rectangle
// that Windows suggests and shows the picture of the new DPI.
TEST_F(ShellTest, DpiChangeShowsThePictureOfTheNewDpi) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  const auto frameForDpi = reinterpret_cast<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(frameForDpi, nullptr);
  constexpr UINT GET_DPI_SCALED_SIZE = 0x02E4;
  for (const UINT dpi : {144u, 120u, 192u, 132u, 96u}) {
    SCOPED_TRACE("to " + std::to_string(dpi) + " DPI");
    RECT frame = {0, 0, MulDiv(400, dpi, 96), MulDiv(240, dpi, 96)};
    frameForDpi(&frame, MAIN_WINDOW_STYLE, FALSE, 0, dpi);
    SIZE size = {};
    EXPECT_EQ(SendMessageW(window, GET_DPI_SCALED_SIZE, dpi, reinterpret_cast<LPARAM>(&size)), TRUE);
    EXPECT_EQ(size.cx, frame.right - frame.left);
    EXPECT_EQ(size.cy, frame.bottom - frame.top);
    RECT suggested = {60 + static_cast<LONG>(dpi), 40, 60 + static_cast<LONG>(dpi) + size.cx, 40 + size.cy};
    EXPECT_EQ(SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested)), 0);
    RECT now;
    GetWindowRect(window, &now);
    EXPECT_TRUE(EqualRect(&now, &suggested))
        << "at " << now.left << "," << now.top << " " << now.right - now.left << " x " << now.bottom - now.top;
    EXPECT_EQ(DifferingPixels(ShownPicture(), ExpectedPicture(dpi)), 0);
  }
}

// Hidden while the scale changed, the window may never hear of it: shown
// again, it has the picture and the size of its DPI now, whichever way it
// is shown; shown at an unchanged DPI it keeps its picture.
TEST_F(ShellTest, AWindowShownAfterAChangeOfScaleHasTheNewPicture) {
  const auto frameForDpi = reinterpret_cast<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(frameForDpi, nullptr);
  shellfake::SetDpiLookups(96, 0);
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  const struct {
    const char* name;
    UINT dpi;
    UINT message;
    LPARAM lParam;
    bool unchanged;
  } cases[] = {
      {"a click on the tray icon at 150 %", 144, WMU_TRAY_CALLBACK, WM_LBUTTONDOWN, false},
      {"a second start at 175 %", 168, WMU_SHOW_WINDOW, 0, false},
      {"a second start, the scale unchanged", 168, WMU_SHOW_WINDOW, 0, true},
      {"a click on the tray icon at 100 %", 96, WMU_TRAY_CALLBACK, WM_LBUTTONDOWN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowWindow(window, SW_HIDE);
    const HBITMAP before = g_pictureBitmap;
    shellfake::SetDpiLookups(c.dpi, 0);
    SendMessageW(window, c.message, 0, c.lParam);
    ASSERT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(g_pictureBitmap == before, c.unchanged) << "the picture was loaded again, or not";
    EXPECT_EQ(DifferingPixels(ShownPicture(), ExpectedPicture(c.dpi)), 0);
    RECT frame = {0, 0, MulDiv(400, c.dpi, 96), MulDiv(240, c.dpi, 96)};
    frameForDpi(&frame, MAIN_WINDOW_STYLE, FALSE, 0, c.dpi);
    RECT now;
    GetWindowRect(window, &now);
    EXPECT_EQ(now.right - now.left, frame.right - frame.left);
    EXPECT_EQ(now.bottom - now.top, frame.bottom - frame.top);
  }
}

// The notification area's own DPI, not the system's, which stays as it was
// at sign-in: after a change of scale Explorer says "TaskbarCreated", and
// the icon comes back, enabled and disabled, at the small-icon size of the
// taskbar's new DPI; the state updates take it too.
TEST_F(ShellTest, TheTrayIconTakesTheTaskbarsDpi) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  WNDCLASSW taskbarClass = {};
  taskbarClass.lpfnWndProc = DefWindowProcW;
  taskbarClass.hInstance = GetModuleHandleW(nullptr);
  taskbarClass.lpszClassName = L"Shell_TrayWnd";
  RegisterClassW(&taskbarClass);
  // Wine's own taskbar, where it has one, or a stand-in of its class.
  HWND standIn = nullptr;
  if (FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr) {
    standIn = CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  ASSERT_NE(FindWindowW(L"Shell_TrayWnd", nullptr), nullptr);
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  const struct {
    UINT dpi;
    int size;
  } cases[] = {{144, 24}, {168, 28}, {216, 36}, {120, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
    shellfake::Reset();
    shellfake::SetTaskbarDpi(c.dpi);
    g_disabled.store(0);
    SendMessageW(window, taskbarCreated, 0, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_DISABLE, 0), 0);
    SendMessageW(window, taskbarCreated, 0, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_DISABLE, 0), 0);
    ASSERT_EQ(shellfake::Operations(), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY}));
    const UINT ids[] = {IDI_APP, IDI_DISABLED, IDI_DISABLED, IDI_APP};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(shellfake::Requests()[i].icon, (IconLook{ids[i], c.size})) << "request " << i;
    }
  }
  EXPECT_EQ(SmallIconSize(SystemDpi()), MulDiv(16, e2e::DisplayDpi(), 96)) << "the system DPI moved too";
  if (standIn != nullptr) DestroyWindow(standIn);
}

TEST_F(ShellTest, OnlyAPlainMinimiseHides) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  struct Case {
    WPARAM command;
    bool visible;
    bool iconic;
  };
  const Case cases[] = {
      {SC_MINIMIZE, false, false},     // hidden instead of minimised
      {SC_MINIMIZE | 1, true, true},   // low bits set: the default handling minimises
      {SC_MINIMIZE | 0xF, true, true},
      {SC_RESTORE, true, false},
  };
  for (const Case& c : cases) {
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, c.command, 0), 0) << std::hex << c.command;
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visible) << std::hex << c.command;
    EXPECT_EQ(IsIconic(window) != FALSE, c.iconic) << std::hex << c.command;
  }
}

TEST_F(ShellTest, CommandsActByTheirLowWordOnly) {
  struct Case {
    const char* name;
    WPARAM wParam;
    bool destroys;
    LONG disabledAfter;
  };
  const Case cases[] = {
      {"Disable", MAKEWPARAM(IDM_DISABLE, 0), false, 1},
      {"Disable from an accelerator", MAKEWPARAM(IDM_DISABLE, 1), false, 1},
      {"unknown command", MAKEWPARAM(106, 0), false, 0},
      {"unknown command with Disable's high word", MAKEWPARAM(0, IDM_DISABLE), false, 0},
      {"Exit", MAKEWPARAM(IDM_EXIT, 0), true, 0},
      {"Exit from an accelerator", MAKEWPARAM(IDM_EXIT, 1), true, 0},
  };
  for (const Case& c : cases) {
    g_disabled.store(0);
    g_stopRequested.store(0);
    const HWND window = Create();
    ASSERT_NE(window, nullptr) << c.name;
    shellfake::Reset();
    EXPECT_EQ(SendMessageW(window, WM_COMMAND, c.wParam, 0), 0) << c.name;
    EXPECT_EQ(IsWindow(window) == FALSE, c.destroys) << c.name;
    EXPECT_EQ(g_disabled.load(), c.disabledAfter) << c.name;
    if (c.destroys) {
      EXPECT_EQ(shellfake::Operations(), std::vector<DWORD>{NIM_DELETE}) << c.name;
      EXPECT_EQ(g_stopRequested.load(), 1) << c.name;
    } else if (c.disabledAfter == 0) {
      EXPECT_TRUE(shellfake::Requests().empty()) << c.name;
    }
    TearDown();
  }
}

TEST_F(ShellTest, ShowRequestsAndTrayClicks) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* name;
    UINT message;
    LPARAM lParam;
    bool shows;
  };
  const Case cases[] = {
      {"second instance", WMU_SHOW_WINDOW, 0, true},
      {"left button down on the icon", WMU_TRAY_CALLBACK, WM_LBUTTONDOWN, true},
      {"left button up", WMU_TRAY_CALLBACK, WM_LBUTTONUP, false},
      {"double click", WMU_TRAY_CALLBACK, WM_LBUTTONDBLCLK, false},
      {"mouse move", WMU_TRAY_CALLBACK, WM_MOUSEMOVE, false},
      {"middle button down", WMU_TRAY_CALLBACK, WM_MBUTTONDOWN, false},
  };
  for (const Case& c : cases) {
    ShowWindow(window, SW_HIDE);
    EXPECT_EQ(SendMessageW(window, c.message, 0, c.lParam), 0) << c.name;
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.shows) << c.name;
  }
}

}  // namespace
