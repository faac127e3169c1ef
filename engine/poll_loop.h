// The poll thread: reads controller 0 every POLL_PERIOD_MS and drives one
// mapping cycle, honouring the stop and disabled flags and the enable gesture.
#pragma once

#include <atomic>

#include "platform.h"

constexpr DWORD POLL_PERIOD_MS = 16;
constexpr WORD GESTURE_BUTTONS = XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_BACK;

// Written only by the UI thread, read by the poll thread once per cycle.
extern std::atomic<LONG> g_disabled;
extern std::atomic<LONG> g_stopRequested;

// Thread entry for _beginthreadex; the argument is the main window, the
// target of WMU_GESTURE_ENABLE. Returns 0 once g_stopRequested is seen.
unsigned WINAPI PollThreadProc(void* mainWindow);
