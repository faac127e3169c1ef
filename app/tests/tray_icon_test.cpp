// The tray icon: its bounded tooltip texts, the set-up's add, the retries of
// a refused add, the re-add after a shell restart in the state of that
// moment, each icon destroyed once replaced, and the icon at the taskbar's
// own DPI.
#include <vector>

#include "program_window.h"
#include "test_strings.h"

#include "shell_fixture.h"

using namespace shell_tests;

namespace {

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
      {.name = "enabled tooltip",
       .formatId = IDS_TIP_ENABLED,
       .major = 1,
       .minor = 1,
       .loads = TRUE,
       .expected = L"Korvane Ver.1.1"},
      {.name = "disabled tooltip",
       .formatId = IDS_TIP_DISABLED,
       .major = 1,
       .minor = 1,
       .loads = TRUE,
       .expected = L"Korvane Ver.1.1 (Disabled)"},
      {.name = "largest version",
       .formatId = IDS_TIP_DISABLED,
       .major = 65535,
       .minor = 65535,
       .loads = TRUE,
       .expected = L"Korvane Ver.65535.65535 (Disabled)"},
      {.name = "format longer than the bound",
       .formatId = IDS_TEST_LONG_PLAIN,
       .major = 1,
       .minor = 1,
       .loads = TRUE,
       .expected = std::wstring(63, L'x')},
      {.name = "formatted text longer than the bound",
       .formatId = IDS_TEST_LONG_FORMAT,
       .major = 65535,
       .minor = 65535,
       .loads = TRUE,
       .expected = L"Ver.65535.65535" + std::wstring(48, L'y')},
      {.name = "format that does not load",
       .formatId = IDS_TEST_MISSING,
       .major = 1,
       .minor = 1,
       .loads = FALSE,
       .expected = L"previous"},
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
      {.name = "first add succeeds", .answers = {ok}, .added = TRUE, .operations = {NIM_ADD}},
      {.name = "other error ends at once",
       .answers = {denied, ok},
       .added = FALSE,
       .operations = {NIM_ADD}},
      {.name = "timed-out add had landed",
       .answers = {timeout, ok},
       .added = TRUE,
       .operations = {NIM_ADD, NIM_MODIFY}},
      {.name = "timed out and not there",
       .answers = {timeout, timeout, ok},
       .added = FALSE,
       .operations = {NIM_ADD, NIM_MODIFY}},
      {.name = "timed out, then the modify refused otherwise",
       .answers = {timeout, denied, ok},
       .added = FALSE,
       .operations = {NIM_ADD, NIM_MODIFY}},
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
    answers.insert(answers.end(),
                   {c.refused, c.refused, c.refused, {FALSE, ERROR_TIMEOUT}, c.refused});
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
    expected.insert(expected.end(),
                    {NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD});
    EXPECT_EQ(shellfake::Operations(), expected);
    EXPECT_EQ(shellfake::TimerIntervals(TRAY_READD_TIMER_ID), std::vector<UINT>(3, TRAY_RETRY_MS));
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
      {.name = "enabled",
       .disabled = 0,
       .answers = {},
       .operations = {NIM_ADD},
       .timedAttempts = 0},
      {.name = "disabled, shell still starting",
       .disabled = 1,
       .answers = {timeout, timeout, ok},
       .operations = {NIM_ADD, NIM_MODIFY, NIM_ADD},
       .timedAttempts = 1},
      {.name = "timed-out add had landed",
       .disabled = 0,
       .answers = {timeout, ok},
       .operations = {NIM_ADD, NIM_MODIFY},
       .timedAttempts = 0},
      {.name = "the add's error decides, not the modify's",
       .disabled = 1,
       .answers = {timeout, denied, timeout, ok},
       .operations = {NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY},
       .timedAttempts = 1},
      {.name = "time-outs, then another error: the icon may be there all the same",
       .disabled = 0,
       .answers = {timeout, timeout, timeout, timeout, denied},
       .operations = {NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY},
       .timedAttempts = 2},
      {.name = "refused and not there, then an add that lands",
       .disabled = 1,
       .answers = {denied, denied, denied, denied},
       .operations = {NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD},
       .timedAttempts = 2},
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
    EXPECT_FALSE(GetIconInfo(handed[i], &info))
        << "icon " << i << " was replaced and not destroyed";
  }
  ASSERT_TRUE(GetIconInfo(handed.back(), &info)) << "the icon the shell shows now was destroyed";
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyWindow(window);
  EXPECT_FALSE(GetIconInfo(handed.back(), &info)) << "the teardown left the last icon";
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
    ASSERT_EQ(shellfake::Operations(),
              (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY}));
    const UINT ids[] = {IDI_APP, IDI_DISABLED, IDI_DISABLED, IDI_APP};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(shellfake::Requests()[i].icon, (IconLook{ids[i], c.size})) << "request " << i;
    }
  }
  EXPECT_EQ(SmallIconSize(SystemDpi()), MulDiv(16, e2e::DisplayDpi(), 96))
      << "the system DPI moved too";
  if (standIn != nullptr) DestroyWindow(standIn);
}

}  // namespace
