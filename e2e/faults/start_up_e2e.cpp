// Start-ups that fail end quietly, and a start on a system without the calls
// the program looks up at run time still runs.
#include "faults_fixture.h"

namespace faults_e2e {

// A start-up that cannot get its poll thread ends with exit code 0 without
// ever showing the window, and leaves no icon behind. (A refused tray icon
// does not end it: see RefusedAddRunsOnWithoutItsIcon.)
TEST_F(Faults, StartUpFailuresEndQuietly) {
  struct Case {
    const wchar_t* faults;
    std::vector<std::string> ops;
    DWORD lastAddError;  // 0: no add at all
  };
  const Case cases[] = {
      {L"thread-fail", {"THREAD", "DELETE"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.faults));
    DeleteFileW(log_.c_str());
    const HANDLE process = Launch(L"KorvaneFaults.exe", c.faults);
    ASSERT_NE(process, nullptr);
    bool shown = true;
    EXPECT_EQ(WatchUntilExit(process, APPEAR_WITHIN_MS, &shown), 0u);
    EXPECT_FALSE(shown);

    const std::vector<Request> log = Log();
    EXPECT_EQ(Operations(log), c.ops);
    std::vector<Request> adds;
    for (const Request& r : log) {
      if (r.op == "ADD") adds.push_back(r);
    }
    for (const Request& add : adds) EXPECT_FALSE(add.ok);
    if (!adds.empty()) {
      EXPECT_EQ(adds.back().error, c.lastAddError);
      // The delete of the teardown names the icon that the add asked for.
      EXPECT_EQ(log.back().hwnd, adds.front().hwnd);
      EXPECT_EQ(log.back().id, 1u);
    }
  }
}

// Where the calls that the program looks up at run time are missing (Windows
// 7), it starts all the same, without the timer opt-out and at the system
// DPI: its window shows the picture at its size, its icon is added at the
// small-icon size, a second start brings the window back, and Exit ends it
// with 0.
TEST_F(Faults, StartsWithoutTheCallsItLooksUp) {
  const HANDLE process = Launch(L"KorvaneFaults.exe", L"lookups-missing,log-start");
  ASSERT_NE(process, nullptr);
  const HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForIconAdded());
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, MulDiv(400, DisplayDpi(), 96));
  EXPECT_EQ(client.bottom, MulDiv(240, DisplayDpi(), 96));
  for (const Request& add : Of("ADD")) EXPECT_EQ(add.iconSize, GetSystemMetrics(SM_CXSMICON));
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitForVisibility(window, false));
  const HANDLE second = Launch(L"KorvaneFaults.exe", L"");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
  EXPECT_TRUE(WaitForVisibility(window, true)) << "the second start did not bring the window back";
  EXPECT_TRUE(Of("THROTTLE").empty()) << "the opt-out was made without its call";
  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
}

}  // namespace faults_e2e
