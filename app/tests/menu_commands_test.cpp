// The window's commands: the menu's Disable and Exit, read by their low word
// only, and the system menu's minimise, which hides only when plain.
#include <vector>

#include "shell_fixture.h"

using namespace shell_tests;

namespace {

TEST_F(ShellTest, CommandsActByTheirLowWordOnly) {
  struct Case {
    const char* name;
    WPARAM wParam;
    bool destroys;
    LONG disabledAfter;
  };
  const Case cases[] = {
      {.name = "Disable",
       .wParam = MAKEWPARAM(IDM_DISABLE, 0),
       .destroys = false,
       .disabledAfter = 1},
      {.name = "Disable from an accelerator",
       .wParam = MAKEWPARAM(IDM_DISABLE, 1),
       .destroys = false,
       .disabledAfter = 1},
      {.name = "unknown command",
       .wParam = MAKEWPARAM(106, 0),
       .destroys = false,
       .disabledAfter = 0},
      {.name = "unknown command with Disable's high word",
       .wParam = MAKEWPARAM(0, IDM_DISABLE),
       .destroys = false,
       .disabledAfter = 0},
      {.name = "Exit", .wParam = MAKEWPARAM(IDM_EXIT, 0), .destroys = true, .disabledAfter = 0},
      {.name = "Exit from an accelerator",
       .wParam = MAKEWPARAM(IDM_EXIT, 1),
       .destroys = true,
       .disabledAfter = 0},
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

TEST_F(ShellTest, OnlyAPlainMinimiseHides) {
  const HWND window = Create();
  ASSERT_NE(window, nullptr);
  struct Case {
    WPARAM command;
    bool visible;
    bool iconic;
  };
  const Case cases[] = {
      {.command = SC_MINIMIZE, .visible = false, .iconic = false},  // hidden instead of minimised
      {.command = SC_MINIMIZE | 1,
       .visible = true,
       .iconic = true},  // low bits set: the default handling minimises
      {.command = SC_MINIMIZE | 0xF, .visible = true, .iconic = true},
      {.command = SC_RESTORE, .visible = true, .iconic = false},
  };
  for (const Case& c : cases) {
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, c.command, 0), 0) << std::hex << c.command;
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visible) << std::hex << c.command;
    EXPECT_EQ(IsIconic(window) != FALSE, c.iconic) << std::hex << c.command;
  }
}

}  // namespace
