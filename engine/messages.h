// Korvane's private window messages, WM_USER + 100 to + 103, in one place so
// that no two share a number. Who sends and who reads the poll thread's two:
// poll_shared.h.
#pragma once

#include "platform.h"

// The tray icon reports mouse activity on it through this message.
constexpr UINT WMU_TRAY_CALLBACK = WM_USER + 100;
// A second instance asks the running one to show its window; let through the
// message filter, as the second start may have fewer rights.
constexpr UINT WMU_SHOW_WINDOW = WM_USER + 101;
// The poll thread saw START+BACK while disabled; sent, so it blocks until handled.
constexpr UINT WMU_GESTURE_ENABLE = WM_USER + 102;
// A window that blocks input (its process runs with more rights) has come in front:
// wParam the top-level window, lParam its process id. Posted, so that the
// poll thread never waits for the UI thread.
constexpr UINT WMU_FOREGROUND_BLOCKED = WM_USER + 103;
