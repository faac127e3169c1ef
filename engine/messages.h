// The poll thread's one message to the UI thread.
#pragma once

#include "platform.h"

// The poll thread saw START+BACK while disabled; sent, so it blocks until handled.
constexpr UINT WMU_GESTURE_ENABLE = WM_USER + 102;
