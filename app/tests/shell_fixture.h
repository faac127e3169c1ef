// The shell tests' shared fixture: the main window and tray exactly as the
// program builds them, from the real resources, against the recording tray
// and stand-ins of shell_fake.h, every global of the shell reset before each
// test, and the helpers that read what was sent to the shell.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "main_window.h"
#include "poll_loop.h"
#include "resource.h"
#include "shell_fake.h"
#include "small_icon.h"
#include "tray.h"

// For the failure messages: which icon, at what size.
inline std::ostream& operator<<(std::ostream& out, const IconLook& look) {
  return out << "icon " << look.id << " of " << look.size << " px";
}

namespace shell_tests {

constexpr DWORD NO_ERROR_SET = 0;

inline HICON Icon(UINT id) { return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)); }

// The icon `id` at the small-icon size of the display's scale.
inline IconLook Small(UINT id) { return IconLook{id, SmallIconSize(SystemDpi())}; }

inline std::wstring Tip(const NOTIFYICONDATAW& record) { return record.szTip; }

// A tray with no window whose texts and icons come from `module`.
inline void TrayOver(HMODULE module) {
  SetUpTray(nullptr, module);
  shellfake::Reset();
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShell();
    shellfake::Reset();
    g_hInstance = GetModuleHandleW(nullptr);
    g_disabled.store(0);
    g_stopRequested.store(0);
    g_versionMajor = 1;
    g_versionMinor = 1;
  }

  void TearDown() override {
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
    if (g_pollThread != nullptr) CloseHandle(g_pollThread);
    g_pollThread = nullptr;
    // The teardown's quit message is meant for a loop these tests do not run.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // The main window exactly as the program creates it; nullptr when its
  // creation failed.
  HWND Create() {
    LoadStringW(g_hInstance, IDS_APP_NAME, g_title, NAME_CHARS);
    LoadStringW(g_hInstance, IDS_CLASS_NAME, g_className, NAME_CHARS);
    RegisterMainClass(g_hInstance);
    window_ = CreateMainWindow();
    return window_;
  }

  // The last state update sent to the shell.
  NOTIFYICONDATAW LastModify() {
    const auto& requests = shellfake::Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->operation == NIM_MODIFY) return it->record;
    }
    ADD_FAILURE() << "no NIM_MODIFY was sent";
    return NOTIFYICONDATAW{};
  }

  HWND window_ = nullptr;
};

}  // namespace shell_tests
