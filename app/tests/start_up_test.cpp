// The main window's creation as the program's start makes it: its size, its
// class icons and cursor, the messages let through the message filter for a
// second start and a restarted shell, and the first add of the icon; and the
// show requests of a second start and of a click on the icon.
#include <algorithm>
#include <vector>

#include "program_window.h"

#include "shell_fixture.h"

using namespace shell_tests;

namespace {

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
      {.name = "second instance", .message = WMU_SHOW_WINDOW, .lParam = 0, .shows = true},
      {.name = "left button down on the icon",
       .message = WMU_TRAY_CALLBACK,
       .lParam = WM_LBUTTONDOWN,
       .shows = true},
      {.name = "left button up",
       .message = WMU_TRAY_CALLBACK,
       .lParam = WM_LBUTTONUP,
       .shows = false},
      {.name = "double click",
       .message = WMU_TRAY_CALLBACK,
       .lParam = WM_LBUTTONDBLCLK,
       .shows = false},
      {.name = "mouse move", .message = WMU_TRAY_CALLBACK, .lParam = WM_MOUSEMOVE, .shows = false},
      {.name = "middle button down",
       .message = WMU_TRAY_CALLBACK,
       .lParam = WM_MBUTTONDOWN,
       .shows = false},
  };
  for (const Case& c : cases) {
    ShowWindow(window, SW_HIDE);
    EXPECT_EQ(SendMessageW(window, c.message, 0, c.lParam), 0) << c.name;
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.shows) << c.name;
  }
}

}  // namespace
