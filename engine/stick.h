// Stick conditioning: a circular dead zone for the left stick and one dead
// zone per axis for the right stick, stretched so that output runs from 0 at
// the dead zone's edge to full deflection at the rim.
#pragma once

#include "platform.h"

// 0.24f * 32767 in single precision.
constexpr float DEAD_ZONE = 7864.07958984375f;
// AXIS_MAX - DEAD_ZONE in single precision.
constexpr float LIVE_SPAN = 24902.919921875f;
constexpr float AXIS_MAX = 32767.0f;

// Rewrites sThumbLX and sThumbLY of the pad in place.
void ConditionLeftStick(XINPUT_GAMEPAD* pad);
SHORT ConditionRightAxis(SHORT value);
