// The tray icon at the display's scale: every icon that Korvane hands to the
// shell, in either state, is its own image of the small-icon size of the
// notification area's DPI (16 px at 100 %, 24 px at 150 %), not the 32 px
// image that the shell would shrink, also after a change of scale; and the
// window shown again after such a change takes its new size.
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
    EXPECT_EQ(r.iconSize, expected)
        << r.op << " of the " << r.icon << " icon at " << DisplayDpi() << " DPI";
  }
  EXPECT_EQ(looks, (std::vector<std::string>{"ADD enabled", "MODIFY disabled", "ADD disabled",
                                             "MODIFY enabled"}));
}

// The scale changed since sign-in: the system DPI stays as it was, the
// taskbar's is the new one, and Explorer says "TaskbarCreated". The icon comes
// back, enabled and disabled, at the small-icon size of the taskbar's DPI.
TEST_F(Faults, TrayIconFollowsTheTaskbarsScaleAfterAChange) {
  const int before = MulDiv(16, static_cast<int>(DisplayDpi()), USER_DEFAULT_SCREEN_DPI);
  const struct {
    UINT dpi;
    int size;
  } cases[] = {{144, 24}, {168, 28}, {216, 36}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
    DeleteFileW(log_.c_str());
    const std::wstring faults = L"taskbar-dpi=" + std::to_wstring(c.dpi);
    const HANDLE process = Launch(L"KorvaneFaults.exe", faults.c_str());
    ASSERT_NE(process, nullptr);
    const HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForIconAdded());
    const HANDLE scaled = CreateEventW(nullptr, TRUE, FALSE, L"KorvaneFaultsScaleChanged");
    ShellForgetsIcon(window);
    Send(window, RegisterWindowMessageW(L"TaskbarCreated"));
    ASSERT_TRUE(WaitForIconAdded(2));
    Send(window, WM_COMMAND, IDM_DISABLE);
    ShellForgetsIcon(window);
    Send(window, RegisterWindowMessageW(L"TaskbarCreated"));
    ASSERT_TRUE(WaitForIconAdded(3));
    PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
    CloseHandle(scaled);
    EndAndClose(&processes_);

    std::vector<std::string> looks;
    for (const Request& r : Log()) {
      if (r.op == "ADD" || r.op == "MODIFY")
        looks.push_back(r.op + " " + r.icon + " " + std::to_string(r.iconSize));
    }
    const std::string size = std::to_string(c.size);
    EXPECT_EQ(looks, (std::vector<std::string>{"ADD enabled " + std::to_string(before),
                                               "ADD enabled " + size, "MODIFY disabled " + size,
                                               "ADD disabled " + size}));
  }
}

// Hidden while the scale changed, the window hears nothing of it: shown
// again, from the tray icon or by a second start, it has the size of the
// picture at its DPI now.
TEST_F(Faults, WindowShownAfterAChangeOfScaleTakesTheNewSize) {
  const UINT dpi = DisplayDpi() == 144 ? 168 : 144;
  const std::wstring faults = L"window-dpi=" + std::to_wstring(dpi);
  const HANDLE process = Launch(L"KorvaneFaults.exe", faults.c_str());
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForIconAdded());
  // Wine keeps the frame at the display's DPI whatever the window's DPI
  // reads: the window asked for is the picture in the frame of its DPI.
  const auto frameForDpi =
      reinterpret_cast<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(frameForDpi, nullptr);
  const auto sizedFor = [&](UINT at) {
    RECT frame = {0, 0, MulDiv(400, at, 96), MulDiv(240, at, 96)};
    frameForDpi(&frame, MAIN_WINDOW_STYLE, FALSE, 0, at);
    RECT now = {};
    GetWindowRect(window, &now);
    return now.right - now.left == frame.right - frame.left &&
           now.bottom - now.top == frame.bottom - frame.top;
  };
  EXPECT_TRUE(sizedFor(DisplayDpi()));
  Send(window, WM_SYSCOMMAND, SC_MINIMIZE);
  ASSERT_TRUE(WaitForVisibility(window, false));
  const HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, L"KorvaneFaultsScaleChanged");
  SendMessageW(window, WMU_TRAY_CALLBACK, 0, WM_LBUTTONDOWN);
  ASSERT_TRUE(WaitForVisibility(window, true));
  RECT now = {};
  GetWindowRect(window, &now);
  EXPECT_TRUE(sizedFor(dpi)) << "window " << now.right - now.left << " x " << now.bottom - now.top
                             << " at " << dpi << " DPI";
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
  CloseHandle(changed);
}

}  // namespace
}  // namespace faults_e2e
