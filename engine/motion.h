// Pointer and wheel synthesis: turns the conditioned sticks, the left trigger
// and the elapsed time into relative pointer moves and wheel input.
#pragma once

#include "platform.h"

constexpr BYTE SLOW_TRIGGER_THRESHOLD = 52;
constexpr float POINTER_GAIN = 0.9f;        // pixels per ms at speed 1
constexpr float SLOW_POINTER_SPEED = 0.1f;  // replaces the cubic speed
constexpr float WHEEL_GAIN = 0.05f;         // notches per ms at full deflection
constexpr float SLOW_WHEEL_FACTOR = 0.1f;
// Windows read the wheel delta as a signed 16-bit value: the most one vertical
// wheel record carries, and the whole notches that still fit WM_MOUSEHWHEEL.
constexpr LONG MAX_WHEEL_UNITS = 32767;
constexpr LONG MAX_TILT_NOTCHES = 32767 / WHEEL_DELTA;

// Motion computed but not yet sent; each stays strictly within (-1, 1).
struct MotionRemainders {
  float x = 0.0f;       // pixels, positive right
  float y = 0.0f;       // pixels, positive down
  float wheelV = 0.0f;  // wheel units, positive forward
  float wheelH = 0.0f;  // notches, positive right
};

struct PollThreadState;

void EmitAnalogOutput(PollThreadState& poll, DWORD elapsed, XINPUT_STATE state);
