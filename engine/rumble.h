// The pad's own word that Windows keeps its input away: one short rumble as a
// window that blocks input comes in front while the pad drives the desktop.
// Started and stopped by the poll cycles, never waited for.
#pragma once

#include "platform.h"

// How long a rumble lasts by the poll thread's clock, and both motors' speed
// meanwhile: about half of the full 65535.
constexpr DWORD RUMBLE_MS = 200;
constexpr WORD RUMBLE_SPEED = 0x8000;

struct RumbleState {
  // KeepRumble has run since the last StopRumble.
  bool allowed = false;
  // The pad took the start and has not been sent the stop.
  bool rumbling = false;
  DWORD start = 0;
};

// Once in each cycle in which the pad answered and mapping is on, or waits for
// START and BACK to be let go of: a rumble may start in it, and one whose time
// is up stops.
void KeepRumble(RumbleState& rumble);
// A new window that blocks input is in front: the motors go on for RUMBLE_MS,
// if KeepRumble has allowed it since the last StopRumble and they are not on
// already.
void StartRumble(RumbleState& rumble);
// The pad gone, mapping disabled, or the thread ending: the motors go off if
// they are on, and none goes on until the next KeepRumble.
void StopRumble(RumbleState& rumble);
