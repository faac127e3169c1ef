// Korvane's private window messages, WM_USER + 100 to + 103, so that no two
// share a number: the tray icon's callback and a second start's request to
// the running instance here, the poll thread's two to the UI thread with the
// rest of what the two threads share (poll_shared.h).
#pragma once

#include "platform.h"
#include "poll_shared.h"

// The tray icon reports mouse activity on it through this message.
constexpr UINT WMU_TRAY_CALLBACK = WM_USER + 100;
// A second instance asks the running one to show its window; let through the
// message filter, as the second start may have fewer rights.
constexpr UINT WMU_SHOW_WINDOW = WM_USER + 101;
