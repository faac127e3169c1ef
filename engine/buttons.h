// Button mapping: drains the controller's keystroke queue into mouse buttons
// and keys, and remembers what it holds down so that nothing stays pressed.
#pragma once

#include "platform.h"

void DrainKeystrokes();

// Sends the release of every output still held, once each. Called when
// mapping stops: disabled, controller gone, or the thread ending.
void ReleaseHeldOutputs();
