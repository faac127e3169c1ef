// The tray menu: a close while it is open, and its items, check mark and
// placement in the user-interface language (Texts*: the language runs take it).
#include "faults_fixture.h"

namespace faults_e2e {

// A close that arrives while the tray menu is open is handled inside the
// menu's own message loop, whether posted (the close button of a taskbar
// preview, taskkill) or sent (an installer, the restart manager): the menu is
// destroyed only once TrackPopupMenu has returned, not while it is still in
// use, and the program ends with 0. Destroyed while in use, Wine's menu code
// now and then corrupted its own heap and the program hung in its exit.
TEST_F(Faults, CloseWhileTheMenuIsOpenDestroysTheMenuOnceItIsClosed) {
  for (const bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "close sent" : "close posted");
    DeleteFileW(log_.c_str());
    const HANDLE process = Launch(L"KorvaneFaults.exe", L"log-menu");
    ASSERT_NE(process, nullptr);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    // Posted: the handler stays in the menu until it closes.
    PostMessageW(window, WMU_TRAY_CALLBACK, 0, WM_RBUTTONDOWN);
    ASSERT_NE(WaitForTrayMenu(window), nullptr) << "the menu did not open";
    if (sent) {
      EXPECT_TRUE(Answered(window, WM_CLOSE, 0, 0, EXIT_WITHIN_MS));
    } else {
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
    const std::vector<Request> destroyed = Of("DESTROYMENU");
    ASSERT_EQ(destroyed.size(), 1u);
    ASSERT_EQ(destroyed[0].args.size(), 2u);
    EXPECT_NE(destroyed[0].args[0], "0") << "a null menu handle destroyed";
    EXPECT_EQ(destroyed[0].args[1], "0") << "the menu was destroyed while TrackPopupMenu showed it";
    EXPECT_EQ(Of("MENU").size(), 1u);
    EndAndClose(&processes_);
  }
}

// The tray menu opens on a right click in the user-interface language, with
// "Disable" checked exactly while the mapping is disabled; choosing it from
// the menu toggles the state. The menu opens at the cursor, owned by the
// window, which is brought to the front first (else the menu would not close
// on a click elsewhere), and a message is posted to the window once it closes
// (else the next opening of the menu could be dismissed at once).
TEST_F(Faults, TextsOfTheTrayMenuAndItsCheckMark) {
  ASSERT_NE(g_texts, nullptr) << "the texts tests run with the language they read: en or ja";
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  const std::string disable = g_texts->disableItem;
  struct Step {
    POINT cursor;
    WPARAM keys[2];  // pressed in the open menu; the last one closes it
    std::vector<std::string> shown;
    const char* iconAfter;
  };
  const Step steps[] = {
      {{300, 200}, {VK_DOWN, VK_RETURN}, {disable, "|separator", g_texts->exitItem}, "disabled"},
      {{420, 310},
       {VK_DOWN, VK_RETURN},
       {disable + "|checked", "|separator", g_texts->exitItem},
       "enabled"},
      {{350, 260}, {VK_DOWN, VK_ESCAPE}, {disable, "|separator", g_texts->exitItem}, "enabled"},
  };
  size_t opened = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shown[0]);
    // Wine moves the X pointer asynchronously; give it time to arrive.
    SetCursorPos(step.cursor.x, step.cursor.y);
    Pause(100);
    // As the shell does for a click on the icon, the probe in front passes
    // its right to the foreground on to the program.
    const bool inFront = PutProbeInFront() && AllowSetForegroundWindow(pids_.back());
    // Posted: the handler stays in the menu until it closes.
    PostMessageW(window, WMU_TRAY_CALLBACK, 0, WM_RBUTTONDOWN);
    const HWND menu = WaitForTrayMenu(window);
    ASSERT_NE(menu, nullptr) << "the menu did not open";
    for (WPARAM key : step.keys) {
      PostMessageW(menu, WM_KEYDOWN, key, 0);
      PostMessageW(menu, WM_KEYUP, key, 0);
    }
    ASSERT_TRUE(WaitForVisibility(menu, false)) << "the menu did not close";
    ++opened;
    // Logged once the menu has returned, and the post right after it.
    const DWORD closed = GetTickCount();
    while (Of("POST").size() < opened && GetTickCount() - closed < 2000) Sleep(10);
    const std::vector<Request> menus = Of("MENU");
    ASSERT_EQ(menus.size(), opened);
    const Request& shown = menus.back();
    EXPECT_EQ(shown.items, step.shown);
    EXPECT_EQ(shown.menuFlags,
              static_cast<unsigned>(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON));
    EXPECT_EQ(shown.x, step.cursor.x);
    EXPECT_EQ(shown.y, step.cursor.y);
    EXPECT_EQ(shown.hwnd, Handle(window));
    if (inFront) {
      EXPECT_TRUE(shown.ownerInFront);
    } else {
      SkipCheck(std::string("the menu's owner in front: ") + FOREGROUND_LOCKED);
    }
    EXPECT_FALSE(shown.excluded);
    // What the program posted to its window after this menu returned.
    const std::vector<Request> log = Log();
    size_t menuLine = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].op == "MENU") menuLine = i;
    }
    std::vector<unsigned> posted;
    for (size_t i = menuLine; i < log.size(); ++i) {
      if (log[i].op == "POST" && log[i].hwnd == Handle(window)) posted.push_back(log[i].message);
    }
    EXPECT_EQ(posted, std::vector<unsigned>{WM_NULL});
    // The chosen command arrives as a posted message, after any message this
    // probe could send; so wait for the state it should reach.
    std::string icon;
    const DWORD commandStart = GetTickCount();
    do {
      const std::vector<Request> modifies = Of("MODIFY");
      icon = modifies.empty() ? "enabled" : modifies.back().icon;
      if (icon == step.iconAfter) break;
      Sleep(20);
    } while (GetTickCount() - commandStart < 2000);
    EXPECT_EQ(icon, step.iconAfter);
  }
  EXPECT_EQ(Of("MODIFY").size(), 2u) << "closing the menu without a choice changes nothing";

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
}

}  // namespace faults_e2e
