// End-to-end tests of the real Korvane.exe under Wine: started as a user would
// start it, watched and driven only through its window and its exit code.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "main_window.h"
#include "program_window.h"
#include "resource.h"

namespace {

using namespace e2e;

std::wstring g_korvane;  // the executable under test, as a Windows path

struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
};

Started Start() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  std::wstring commandLine = L"\"" + g_korvane + L"\"";
  // Wine, loaded by many starts at once, now and then refuses one with an
  // internal error; that says nothing about the program, so try again.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(g_korvane.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 5) {
      ADD_FAILURE() << "cannot start the program, error " << error;
      return {};
    }
    Sleep(200);
  }
  CloseHandle(info.hThread);
  return {info.hProcess, info.dwProcessId};
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ProgramWindows().empty()) << "an instance is still running"; }

  void TearDown() override { EndAndClose(&processes_); }

  HANDLE Launch() {
    const Started started = Start();
    if (started.process != nullptr) processes_.push_back(started.process);
    return started.process;
  }

  // Starts the program and waits for its window to show; null if either fails.
  HWND LaunchShown(HANDLE* process = nullptr) {
    const HANDLE started = Launch();
    if (process != nullptr) *process = started;
    return started == nullptr ? nullptr : WaitForWindow();
  }

  std::vector<HANDLE> processes_;
};

TEST_F(Program, WindowFitsThePictureAndCannotBeResized) {
  HANDLE process = nullptr;
  const HWND window = LaunchShown(&process);
  ASSERT_NE(window, nullptr);

  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 400);
  EXPECT_EQ(client.bottom - client.top, 240);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);

  // The sizing border's hit test is what a drag to resize would need.
  RECT frame;
  GetWindowRect(window, &frame);
  const LPARAM corner = MAKELPARAM(frame.right - 1, frame.bottom - 1);
  EXPECT_NE(SendMessageW(window, WM_NCHITTEST, 0, corner), HTBOTTOMRIGHT);

  PostMessageW(window, WM_COMMAND, IDM_EXIT, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
}

TEST_F(Program, CloseButtonEndsTheProgram) {
  HANDLE process = nullptr;
  const HWND window = LaunchShown(&process);
  ASSERT_NE(window, nullptr);
  // What the caption's close button sends.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(ExitCodeWithin(process, EXIT_WITHIN_MS), 0u);
  EXPECT_TRUE(ProgramWindows().empty());
}

TEST_F(Program, MinimiseHidesAndAShowRequestShowsAgain) {
  const HWND window = LaunchShown();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitForVisibility(window, false));
  EXPECT_FALSE(IsIconic(window));
  SendMessageW(window, WMU_SHOW_WINDOW, 0, 0);
  EXPECT_TRUE(WaitForVisibility(window, true));
}

TEST_F(Program, SecondStartBringsTheFirstForwardAndEnds) {
  HANDLE first = nullptr;
  const HWND window = LaunchShown(&first);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitForVisibility(window, false));

  const HANDLE second = Launch();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ExitCodeWithin(second, APPEAR_WITHIN_MS), 0u);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(ProgramWindows(), std::vector<HWND>{window});
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(Program, StartsInQuickSuccessionLeaveOneInstance) {
  constexpr int STARTS = 20;
  for (int i = 0; i < STARTS; ++i) ASSERT_NE(Launch(), nullptr) << "start " << i;

  // Every start but one hands over and ends; each may wait up to 4 s for the
  // mutex, and Wine starts them slowly.
  const DWORD deadline = GetTickCount() + 60000;
  int running = STARTS;
  while (GetTickCount() < deadline) {
    running = 0;
    for (HANDLE process : processes_) running += WaitForSingleObject(process, 0) != WAIT_OBJECT_0;
    if (running <= 1) break;
    Sleep(100);
  }
  EXPECT_EQ(running, 1);
  for (HANDLE process : processes_) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    if (code != STILL_ACTIVE) {
      EXPECT_EQ(code, 0u);
    }
  }
  ASSERT_NE(WaitForWindow(), nullptr);
  EXPECT_EQ(ProgramWindows().size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: window_e2e [gtest flags] PATH-OF-Korvane.exe\n");
    return 2;
  }
  g_korvane = e2e::WindowsPath(argv[1]);
  return RUN_ALL_TESTS();
}
