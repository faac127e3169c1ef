// The poll thread: reads controller 0 every POLL_PERIOD_MS and drives one
// mapping cycle, honouring the stop and disabled flags and the enable gesture.
// While no controller answers it reads the empty slot only once a check.
#pragma once

#include <atomic>

#include "platform.h"

constexpr DWORD POLL_PERIOD_MS = 16;
// An empty read costs the platform about a millisecond of CPU, so a missing
// controller is looked for this often, or sooner on a device change.
constexpr DWORD ABSENT_CHECK_MS = 1000;
constexpr WORD GESTURE_BUTTONS = XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_BACK;

// Written only by the UI thread, read by the poll thread once per cycle.
extern std::atomic<LONG> g_disabled;
extern std::atomic<LONG> g_stopRequested;

// Thread entry for _beginthreadex; the argument is the main window, the
// target of WMU_GESTURE_ENABLE and WMU_FOREGROUND_BLOCKED. Returns 0 once
// g_stopRequested is seen.
unsigned WINAPI PollThreadProc(void* mainWindow);

// For the UI thread. Sets g_stopRequested and cuts a wait for a controller
// short, so the thread ends at once instead of at its next check.
void RequestPollStop();
// A device came or went: a thread waiting for a controller reads at its next
// cycle instead of at its next check.
void RequestControllerCheck();
