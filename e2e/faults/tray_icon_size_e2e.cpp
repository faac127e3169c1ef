// The tray icon at the display's scale: every icon that Korvane hands to the
// shell, in either state, is its own image of the small-icon size of the
// display's DPI (16 px at 100 %, 24 px at 150 %), not the 32 px image that
// the shell would shrink.
#include "faults_fixture.h"

namespace faults_e2e {
namespace {

TEST_F(Faults, TrayIconHasTheSmallIconSizeOfTheDisplay) {
  // Windows' small-icon size at the common scales.
  const struct {
    UINT dpi;
    int size;
  } sizes[] = {{96, 16}, {120, 20}, {144, 24}, {192, 32}};
  int expected = 0;
  for (const auto& s : sizes) {
    if (s.dpi == DisplayDpi()) expected = s.size;
  }
  ASSERT_NE(expected, 0) << "no small-icon size known for " << DisplayDpi() << " DPI";
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForIconAdded());
  Send(window, WM_COMMAND, IDM_DISABLE);
  ShellForgetsIcon(window);
  Send(window, RegisterWindowMessageW(L"TaskbarCreated"));
  ASSERT_TRUE(WaitForIconAdded(2));
  Send(window, WM_COMMAND, IDM_DISABLE);
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);

  std::vector<std::string> looks;
  for (const Request& r : Log()) {
    if (r.op != "ADD" && r.op != "MODIFY") continue;
    looks.push_back(r.op + " " + r.icon);
    EXPECT_EQ(r.iconSize, expected) << r.op << " of the " << r.icon << " icon at " << DisplayDpi() << " DPI";
  }
  EXPECT_EQ(looks, (std::vector<std::string>{"ADD enabled", "MODIFY disabled", "ADD disabled",
                                             "MODIFY enabled"}));
}

}  // namespace
}  // namespace faults_e2e
