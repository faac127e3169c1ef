// Button mapping: drains the controller's keystroke queue into mouse buttons
// and keys, and remembers what it holds down so that nothing stays pressed.
#pragma once

#include "platform.h"

void DrainKeystrokes();

// Sends the release of every output still held, once each. Called when
// mapping stops: disabled, controller gone, or the thread ending. A release
// the system refuses stays pending, as one of the drain does.
void ReleaseHeldOutputs();

// Sends again each release the system refused before; the poll loop calls it
// once in every cycle that does not release everything, and every period of
// a wait for a controller. One that goes in is never sent again.
void RetryRefusedReleases();
bool ReleasesPending();
