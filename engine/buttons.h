// Button mapping: drains the controller's keystroke queue into mouse buttons
// and keys, and remembers what it holds down so that nothing stays pressed.
#pragma once

#include "platform.h"

// An unassigned key, pressed and let go of just before a Windows-key or Alt
// release that goes out late (held back or refused), so that Windows does not
// take that release for a lone tap of the key: Start opening, a menu bar
// taking the focus. Not 0x07, which opens the Game Bar.
constexpr WORD MASK_KEY = 0xE8;

void DrainKeystrokes();

// Sends the release of every output still held, once each. Called when
// mapping stops: disabled, controller gone, or the thread ending. A release
// the system refuses, or would throw away, stays pending, as one of the
// drain does. The caller looks at the foreground first.
void ReleaseHeldOutputs();

// Sends again each pending release, unless the foreground still blocks it;
// the poll loop calls it once in every cycle that does not release
// everything, and every period of a wait for a controller; one pending
// release makes the cycle look at the foreground. One that goes in is never
// sent again.
void RetryRefusedReleases();
bool ReleasesPending();
