// The poll thread's messages to the UI thread.
#pragma once

#include "platform.h"

// The poll thread saw START+BACK while disabled; sent, so it blocks until handled.
constexpr UINT WMU_GESTURE_ENABLE = WM_USER + 102;
// A window of a process above Korvane's integrity level has come in front:
// wParam the top-level window, lParam its process id. Posted, so that the
// poll thread never waits for the UI thread.
constexpr UINT WMU_FOREGROUND_BLOCKED = WM_USER + 103;
