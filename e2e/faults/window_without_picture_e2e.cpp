// Without its help picture the program still gives a usable window.
#include "faults_fixture.h"

namespace faults_e2e {

// Without its help picture the program still starts: the window keeps the
// size it was created with, shows, hides and comes back, and the tray and Exit
// work as usual.
TEST_F(Faults, MissingPictureLeavesAUsableWindow) {
  const HANDLE process = Launch(L"KorvaneNoPicture.exe", L"");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, 320);
  EXPECT_EQ(frame.bottom - frame.top, 240);

  // Painting without a picture holds: the window answers after a full repaint
  // and shows a white area rather than whatever the empty picture gives, once
  // the screen shows its repaint.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
  ASSERT_TRUE(WaitForRepaint(window)) << "not repainted";
  Send(window, WM_NULL);
  const HDC dc = GetDC(window);
  COLORREF corner = 0, middle = 0;
  WaitUntil(
      [&] {
        corner = GetPixel(dc, 10, 10);
        middle = GetPixel(dc, 150, 100);
        return corner == RGB(255, 255, 255) && middle == RGB(255, 255, 255);
      },
      3000, 50);
  EXPECT_EQ(corner, RGB(255, 255, 255));
  EXPECT_EQ(middle, RGB(255, 255, 255));
  ReleaseDC(window, dc);
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(WaitForVisibility(window, false));
  Send(window, WMU_SHOW_WINDOW);
  EXPECT_TRUE(WaitForVisibility(window, true));
  Send(window, WM_COMMAND, IDM_DISABLE);

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
  EXPECT_EQ(Operations(Log()), (std::vector<std::string>{"ADD", "MODIFY", "DELETE"}));
  for (const Request& r : Log()) EXPECT_TRUE(r.ok) << r.op;
}

}  // namespace faults_e2e
