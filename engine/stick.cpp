// Stick conditioning. The rounding points below are part of the behaviour:
// each step is computed in double and rounded to float where it is stored.
#include "stick.h"

#include <cmath>

#include "arith.h"

namespace {

// The dead zone's stretch, from 0 at its edge to 1 at full deflection.
float LiveFraction(float magnitude) {
  const float clamped = magnitude < AXIS_MAX ? magnitude : AXIS_MAX;
  return Round32((static_cast<double>(clamped) - DEAD_ZONE) / LIVE_SPAN);
}

SHORT ScaleToAxis(float unit) {
  return static_cast<SHORT>(TruncClamped(32767.0 * unit, -32767, 32767));
}

}  // namespace

void ConditionLeftStick(XINPUT_GAMEPAD* pad) {
  const float x = pad->sThumbLX;
  const float y = pad->sThumbLY;
  // Squares summed exactly in double and rounded once, not square by square.
  const float q = Round32(static_cast<double>(x) * x + static_cast<double>(y) * y);
  const float m = Round32(std::sqrt(static_cast<double>(q)));
  if (m < DEAD_ZONE) {
    pad->sThumbLX = 0;
    pad->sThumbLY = 0;
    return;
  }
  // Direction from the unclamped magnitude, so a corner lands on the rim.
  const float ux = Round32(static_cast<double>(x) / m);
  const float uy = Round32(static_cast<double>(y) / m);
  const float s = LiveFraction(m);
  const float tx = Round32(static_cast<double>(s) * ux);
  const float ty = Round32(static_cast<double>(s) * uy);
  pad->sThumbLX = ScaleToAxis(tx);
  pad->sThumbLY = ScaleToAxis(ty);
}

SHORT ConditionRightAxis(SHORT value) {
  const float v = value;
  const float m = std::fabs(v);
  if (m < DEAD_ZONE) return 0;
  const float u = Round32(static_cast<double>(v) / m);
  const float s = LiveFraction(m);
  const float t = Round32(static_cast<double>(s) * u);
  return ScaleToAxis(t);
}
