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

}  // namespace
