// What a probe needs to run by itself from a folder, as in the Windows test
// bundle: the files beside it, a skip that says why, and the session settings
// that the tests change put back at the end of the run.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "program_window.h"

namespace e2e {

// Exit code of a test program that cannot work on this machine; its last
// line of output says why.
constexpr int SKIPPED = 77;

inline int Skip(const std::string& reason) {
  std::printf("%s\n", reason.c_str());
  std::fflush(stdout);
  return SKIPPED;
}

// A check that cannot hold on this PC, said and left out while the test's
// other checks go on; run-tests.cmd looks for these lines.
inline void SkipCheck(const std::string& why) {
  std::printf("check skipped: %s\n", why.c_str());
  std::fflush(stdout);
}

// What keeps a check of the foreground from holding.
constexpr char FOREGROUND_LOCKED[] =
    "Windows kept this test's window behind (its foreground lock), so the window that a test "
    "brings to the front could not be judged";

// A file in the folder of the running program.
inline std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, length < MAX_PATH ? length : 0);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + name;
}

// A Korvane of the user's own is running: the tests would hand over to it.
inline bool KorvaneAlreadyRuns() { return !ProgramWindows().empty(); }

// The foreground window, the pointer's position and the screen-saver
// parameter that Korvane sets, as they were before the tests, set back after
// them.
class SessionSettingsKept : public ::testing::Environment {
 public:
  void SetUp() override {
    foreground_ = GetForegroundWindow();
    GetCursorPos(&cursor_);
    SystemParametersInfoW(SPI_GETBLOCKSENDINPUTRESETS, 0, &resetsBlocked_, 0);
  }

  void TearDown() override {
    SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, resetsBlocked_, nullptr, 0);
    SetCursorPos(cursor_.x, cursor_.y);
    if (foreground_ != nullptr && IsWindow(foreground_)) SetForegroundWindow(foreground_);
  }

 private:
  HWND foreground_ = nullptr;
  POINT cursor_ = {0, 0};
  BOOL resetsBlocked_ = FALSE;
};

}  // namespace e2e
