// The poll thread: reads controller 0 every POLL_PERIOD_MS and drives one
// mapping cycle, honouring the stop and disabled flags and the enable gesture.
// While no controller answers it reads the empty slot only once a check.
#pragma once

#include "buttons.h"
#include "foreground.h"
#include "motion.h"
#include "platform.h"
#include "poll_shared.h"
#include "rumble.h"

constexpr DWORD POLL_PERIOD_MS = 16;
// An empty read costs the platform about a millisecond of CPU, so a missing
// controller is looked for this often, or sooner on a device change.
constexpr DWORD ABSENT_CHECK_MS = 1000;
constexpr WORD GESTURE_BUTTONS = XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_BACK;

// Everything the poll thread keeps from one cycle to the next, its own and
// no other thread's: what it shares with the UI thread is in poll_shared.h.
// PollThreadProc makes one as it starts; a test makes a fresh one for each case.
struct PollThreadState {
  ForegroundWatch foreground;
  HeldOutputs held;
  MotionRemainders motion;
  RumbleState rumble;
};

// Thread entry for _beginthreadex; the argument is the main window, the
// target of WMU_GESTURE_ENABLE and WMU_FOREGROUND_BLOCKED. Returns 0 once
// g_stopRequested is seen.
unsigned WINAPI PollThreadProc(void* mainWindow);
// The thread's work, on the state it is given (PollThreadProc's own, or a test's).
unsigned PollUntilStopped(HWND mainWindow, PollThreadState& poll);

// For the UI thread. Sets g_stopRequested and cuts a wait for a controller
// short, so the thread ends at once instead of at its next check.
void RequestPollStop();
// A device came or went: a thread waiting for a controller reads at its next
// cycle instead of at its next check.
void RequestControllerCheck();
