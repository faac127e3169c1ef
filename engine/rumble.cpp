// One short rumble: the motors go on as a window that blocks input comes in
// front, and off in the first cycle RUMBLE_MS later, or as soon as mapping
// stops. Motor speeds go to the device, not through the input that Windows
// filters, so the pad rumbles whatever window is in front.
#include "rumble.h"

namespace {

bool g_rumbleAllowed = false;
// The pad took the start and has not been sent the stop.
bool g_rumbling = false;
DWORD g_rumbleStart = 0;

DWORD SetMotors(WORD speed) {
  XINPUT_VIBRATION vibration = {};
  vibration.wLeftMotorSpeed = speed;
  vibration.wRightMotorSpeed = speed;
  return XInputSetState(0, &vibration);
}

// The stop is sent once: it fails only when the pad has gone, and a pad that
// has gone rumbles no more.
void MotorsOff() {
  if (!g_rumbling) return;
  g_rumbling = false;
  SetMotors(0);
}

}  // namespace

void KeepRumble() {
  g_rumbleAllowed = true;
  // Unsigned: the clock's wrap changes nothing, and a clock seen to step back
  // ends the rumble at once rather than ages later.
  if (g_rumbling && timeGetTime() - g_rumbleStart >= RUMBLE_MS) MotorsOff();
}

void StartRumble() {
  if (!g_rumbleAllowed || g_rumbling) return;
  g_rumbleStart = timeGetTime();
  // A start the pad does not take (no controller, or a library without the
  // call) leaves nothing to stop.
  g_rumbling = SetMotors(RUMBLE_SPEED) == ERROR_SUCCESS;
}

void StopRumble() {
  g_rumbleAllowed = false;
  MotorsOff();
}
