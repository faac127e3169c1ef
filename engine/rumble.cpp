// One short rumble: the motors go on as a window that blocks input comes in
// front, and off in the first cycle RUMBLE_MS later, or as soon as mapping
// stops. Motor speeds go to the device, not through the input that Windows
// filters, so the pad rumbles whatever window is in front.
#include "rumble.h"

namespace {

DWORD SetMotors(WORD speed) {
  XINPUT_VIBRATION vibration = {};
  vibration.wLeftMotorSpeed = speed;
  vibration.wRightMotorSpeed = speed;
  return XInputSetState(0, &vibration);
}

// The stop is sent once: it fails only when the pad has gone, and a pad that
// has gone rumbles no more.
void MotorsOff(RumbleState& rumble) {
  if (!rumble.rumbling) return;
  rumble.rumbling = false;
  SetMotors(0);
}

}  // namespace

void KeepRumble(RumbleState& rumble) {
  rumble.allowed = true;
  // Unsigned: the clock's wrap changes nothing, and a clock seen to step back
  // ends the rumble at once rather than ages later.
  if (rumble.rumbling && timeGetTime() - rumble.start >= RUMBLE_MS) MotorsOff(rumble);
}

void StartRumble(RumbleState& rumble) {
  if (!rumble.allowed || rumble.rumbling) return;
  rumble.start = timeGetTime();
  // A start the pad does not take (no controller, or a library without the
  // call) leaves nothing to stop.
  rumble.rumbling = SetMotors(RUMBLE_SPEED) == ERROR_SUCCESS;
}

void StopRumble(RumbleState& rumble) {
  rumble.allowed = false;
  MotorsOff(rumble);
}
