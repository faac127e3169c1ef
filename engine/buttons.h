// Button mapping: drains the controller's keystroke queue into mouse buttons
// and keys, and remembers what it holds down so that nothing stays pressed.
#pragma once

#include "platform.h"

// An unassigned key, pressed and let go of just before a Windows-key or Alt
// release that goes out late (held back or refused), so that Windows does not
// take that release for a lone tap of the key: Start opening, a menu bar
// taking the focus. Not 0x07, which opens the Game Bar.
constexpr WORD MASK_KEY = 0xE8;

// Every controller code with an output lies in this range.
constexpr WORD FIRST_PAD_CODE = VK_PAD_A;
constexpr WORD LAST_PAD_CODE = VK_PAD_RTHUMB_PRESS;
constexpr int PAD_CODE_COUNT = LAST_PAD_CODE - FIRST_PAD_CODE + 1;

// A mouse button or key that a control's press can go to (buttons.cpp).
struct Output;

// The output a press went to and that the system holds down now; null when
// nothing is held. `releasePending`: its release was refused, or held back
// while a window that blocks input is in front, and is sent again each cycle
// until the system takes it.
struct Held {
  const Output* output = nullptr;
  bool releasePending = false;
};

// One slot for each controller code, after the mask key's: a pass over the
// slots comes to the mask key's before the releases that press it, so that its
// refused release too is tried once a cycle.
struct HeldOutputs {
  Held slots[1 + PAD_CODE_COUNT];
};

struct PollThreadState;

void DrainKeystrokes(PollThreadState& poll);

// Sends the release of every output still held, pending or not, once each. Called when
// mapping stops: disabled, controller gone, or the thread ending. A release
// the system refuses, or would throw away, stays pending, as one of the
// drain does. The caller looks at the foreground first.
void SendAllReleases(PollThreadState& poll);

// Sends each pending release again (refused or held back), unless the
// foreground still blocks it;
// the poll loop calls it once in every cycle that does not release
// everything, and every period of a wait for a controller; one pending
// release makes the cycle look at the foreground. One that goes in is never
// sent again.
void SendPendingReleases(PollThreadState& poll);
bool ReleasesPending(const HeldOutputs& held);
