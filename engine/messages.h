// Private window messages shared by the poll thread and the UI thread.
#pragma once

#include "platform.h"

// The tray icon reports mouse activity on the icon through this message.
constexpr UINT WMU_TRAY_CALLBACK = WM_USER + 100;
// A second instance asks the running one to show its window.
constexpr UINT WMU_SHOW_WINDOW = WM_USER + 101;
// The poll thread saw START+BACK while disabled; sent, so it blocks until handled.
constexpr UINT WMU_GESTURE_ENABLE = WM_USER + 102;
