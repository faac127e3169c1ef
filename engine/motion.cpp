// Pointer and wheel synthesis. All motion is rate times elapsed time; the
// fractions of a pixel, wheel unit or notch are carried between cycles.
#include "motion.h"

#include <cstdint>
#include <cmath>

#include "arith.h"
#include "foreground.h"
#include "optional_calls.h"
#include "poll_loop.h"
#include "stick.h"

namespace {

// Splits a sum into its whole part (returned, clamped to what a LONG holds)
// and its fraction, which becomes the new remainder and keeps the sum's sign.
LONG Split(float sum, float* remainder) {
  const float whole = std::trunc(sum);
  *remainder = sum - whole;
  return TruncClamped(whole, INT32_MIN, INT32_MAX);
}

bool IsSlowMode(const XINPUT_GAMEPAD& pad) { return pad.bLeftTrigger >= SLOW_TRIGGER_THRESHOLD; }

// Motion is sent whatever is in front, but it is the cycle's output too: the
// cycle looks at the window in front before it, once.
void SendPointerMove(PollThreadState& poll, LONG dx, LONG dy) {
  LookAtForeground(poll);
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = 0;
  input.mi.dwFlags = MOUSEEVENTF_MOVE;
  input.mi.time = 0;
  input.mi.dwExtraInfo = 0;
  SendInput(1, &input, sizeof(INPUT));
}

void SendWheel(PollThreadState& poll, LONG units) {
  LookAtForeground(poll);
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = 0;
  input.mi.dy = 0;
  input.mi.mouseData = static_cast<DWORD>(units);
  input.mi.dwFlags = MOUSEEVENTF_WHEEL;
  input.mi.time = 0;
  input.mi.dwExtraInfo = 0;
  SendInput(1, &input, sizeof(INPUT));
}

void EmitPointer(PollThreadState& poll, DWORD elapsed, const XINPUT_GAMEPAD& pad) {
  if (pad.sThumbLX == 0 && pad.sThumbLY == 0) {
    poll.motion.x = 0.0f;
    poll.motion.y = 0.0f;
    return;
  }
  const float x = Round32(pad.sThumbLX / static_cast<double>(AXIS_MAX));
  // Negated on the integer: stick up is positive, screen y grows downward.
  const float y = Round32(-static_cast<int>(pad.sThumbLY) / static_cast<double>(AXIS_MAX));
  const float sumSquares = Round32(static_cast<double>(x) * x + static_cast<double>(y) * y);
  const float m = Round32(std::sqrt(static_cast<double>(sumSquares)));
  const float ux = Round32(static_cast<double>(x) / m);
  const float uy = Round32(static_cast<double>(y) / m);
  const float speed =
      IsSlowMode(pad) ? SLOW_POINTER_SPEED : Round32(static_cast<double>(m) * m * m);
  const float t = Round32(static_cast<double>(elapsed));
  const float ax = Round32(static_cast<double>(speed) * ux * t * POINTER_GAIN);
  const float sx = Round32(static_cast<double>(ax) + poll.motion.x);
  const LONG ix = Split(sx, &poll.motion.x);
  const float ay = Round32(static_cast<double>(speed) * uy * t * POINTER_GAIN);
  const float sy = Round32(static_cast<double>(ay) + poll.motion.y);
  const LONG iy = Split(sy, &poll.motion.y);
  if (ix != 0 || iy != 0) SendPointerMove(poll, ix, iy);
}

// Wheel amount for one axis: value^4 with its sign, times elapsed and gain.
float WheelAmount(SHORT axis, DWORD elapsed, double unitsPerNotch, bool slow) {
  const float v = Round32(axis / static_cast<double>(AXIS_MAX));
  const float a = std::fabs(v);
  float amount = Round32(static_cast<double>(v) * a * a * a * static_cast<double>(elapsed) *
                         WHEEL_GAIN * unitsPerNotch);
  if (slow) amount = Round32(static_cast<double>(amount) * SLOW_WHEEL_FACTOR);
  return amount;
}

void EmitVerticalWheel(PollThreadState& poll, DWORD elapsed, const XINPUT_GAMEPAD& pad) {
  if (pad.sThumbRY == 0) {
    poll.motion.wheelV = 0.0f;
    return;
  }
  const float amount = WheelAmount(pad.sThumbRY, elapsed, WHEEL_DELTA, IsSlowMode(pad));
  const float s = Round32(static_cast<double>(poll.motion.wheelV) + amount);
  LONG units = Split(s, &poll.motion.wheelV);
  if (units == 0) return;
  // Units beyond what the 16-bit wheel delta holds are dropped, never wrapped
  // into a turn the other way.
  if (units > MAX_WHEEL_UNITS) units = MAX_WHEEL_UNITS;
  if (units < -MAX_WHEEL_UNITS) units = -MAX_WHEEL_UNITS;
  SendWheel(poll, units);
}

// Where the pointer is, in the coordinates that `receiver` reads a mouse
// message's point in. This process is per-monitor aware, so the cursor
// position comes physical; a receiver that is not reads points scaled to its
// own DPI. Where the calls that tell are missing (before Windows 10 1607), the
// point goes as read.
POINT TiltPoint(HWND receiver) {
  POINT cursor = {};
  GetCursorPos(&cursor);
  const OptionalCalls& calls = g_optionalCalls;
  if (receiver == nullptr || calls.GetWindowDpiAwarenessContext == nullptr ||
      calls.GetAwarenessFromDpiAwarenessContext == nullptr ||
      calls.PhysicalToLogicalPointForPerMonitorDPI == nullptr) {
    return cursor;
  }
  const DPI_AWARENESS awareness =
      calls.GetAwarenessFromDpiAwarenessContext(calls.GetWindowDpiAwarenessContext(receiver));
  if (awareness == DPI_AWARENESS_UNAWARE || awareness == DPI_AWARENESS_SYSTEM_AWARE) {
    POINT logical = cursor;
    if (calls.PhysicalToLogicalPointForPerMonitorDPI(receiver, &logical)) cursor = logical;
  }
  return cursor;
}

void EmitHorizontalWheel(PollThreadState& poll, DWORD elapsed, const XINPUT_GAMEPAD& pad) {
  if (pad.sThumbRX == 0) {
    poll.motion.wheelH = 0.0f;
    return;
  }
  // Notches, not wheel units: the message carries whole notches only.
  const float amount = WheelAmount(pad.sThumbRX, elapsed, 1.0, IsSlowMode(pad));
  const float s = Round32(static_cast<double>(amount) + poll.motion.wheelH);
  LONG notches = Split(s, &poll.motion.wheelH);
  if (notches == 0) return;
  // Notches beyond what the 16-bit delta holds are dropped, never wrapped.
  if (notches > MAX_TILT_NOTCHES) notches = MAX_TILT_NOTCHES;
  if (notches < -MAX_TILT_NOTCHES) notches = -MAX_TILT_NOTCHES;

  LookAtForeground(poll);
  GUITHREADINFO info = {};
  info.cbSize = sizeof(GUITHREADINFO);
  GetGUIThreadInfo(0, &info);
  const POINT cursor = TiltPoint(info.hwndFocus);

  const SHORT delta = static_cast<SHORT>(notches * WHEEL_DELTA);
  const WPARAM wParam = MAKEWPARAM(0, static_cast<WORD>(delta));
  const LPARAM lParam =
      MAKELPARAM(static_cast<WORD>(cursor.x & 0xFFFF), static_cast<WORD>(cursor.y & 0xFFFF));
  if (info.hwndFocus != nullptr) PostMessageW(info.hwndFocus, WM_MOUSEHWHEEL, wParam, lParam);
  SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
}

}  // namespace

void EmitAnalogOutput(PollThreadState& poll, DWORD elapsed, XINPUT_STATE state) {
  EmitPointer(poll, elapsed, state.Gamepad);
  EmitVerticalWheel(poll, elapsed, state.Gamepad);
  EmitHorizontalWheel(poll, elapsed, state.Gamepad);
}
