// Stick conditioning: the dead zones, the stretch and their rounding points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "stick.h"

namespace {

TEST(StickConstants, HaveTheirExactBitPatterns) {
  const struct {
    float value;
    std::uint32_t bits;
  } cases[] = {{DEAD_ZONE, 0x45F5C0A3u}, {LIVE_SPAN, 0x46C28DD7u}, {AXIS_MAX, 0x46FFFE00u}};
  for (const auto& c : cases) {
    std::uint32_t bits;
    std::memcpy(&bits, &c.value, sizeof bits);
    EXPECT_EQ(bits, c.bits) << "constant " << c.value;
  }
}

struct AxisCase {
  SHORT input;
  SHORT expected;
};

const AxisCase AXIS_CASES[] = {
    {0, 0},         {7864, 0},      {7865, 1},      {7866, 2},        {8000, 178},
    {10000, 2810},  {16384, 11210}, {20000, 15968}, {20322, 16391},   {30000, 29126},
    {32766, 32765}, {32767, 32767}, {-7865, -1},    {-20000, -15968}, {-32768, -32767},
};

TEST(ConditionRightAxis, MatchesTable) {
  for (const AxisCase& c : AXIS_CASES) {
    EXPECT_EQ(ConditionRightAxis(c.input), c.expected) << "input " << c.input;
  }
}

TEST(ConditionLeftStick, OneAxisAloneMatchesTheRightAxisTable) {
  for (const AxisCase& c : AXIS_CASES) {
    XINPUT_GAMEPAD alongX = {};
    alongX.sThumbLX = c.input;
    ConditionLeftStick(&alongX);
    EXPECT_EQ(alongX.sThumbLX, c.expected) << "X input " << c.input;
    EXPECT_EQ(alongX.sThumbLY, 0) << "X input " << c.input;

    XINPUT_GAMEPAD alongY = {};
    alongY.sThumbLY = c.input;
    ConditionLeftStick(&alongY);
    EXPECT_EQ(alongY.sThumbLY, c.expected) << "Y input " << c.input;
    EXPECT_EQ(alongY.sThumbLX, 0) << "Y input " << c.input;
  }
}

TEST(ConditionLeftStick, MatchesPairTable) {
  const struct {
    SHORT x, y, expectedX, expectedY;
  } cases[] = {
      {5560, 5560, 0, 0},  // inside the circle
      {5561, 5561, 0, 0},  // just outside, products truncate to 0
      {5562, 5562, 1, 1},
      {7000, 4000, 226, 129},  // each axis alone below the dead zone
      {7000, 3000, 0, 0},
      {7865, 0, 1, 0},
      {0, -32768, 0, -32767},
      {20000, 20000, 18999, 18999},
      {32767, 32767, 23169, 23169},  // the corner pulled onto the rim
      {-32768, -32768, -23169, -23169},
      {30000, 10000, 29657, 9885},
      {438, 17300, 314, 12419},          // 12418 if the sum of squares is not rounded
      {-32768, -27802, -24985, -21199},  // Y -21198 if the magnitude is not rounded
      {-32628, 772, -32586, 771},        // X -32587 if the direction or its product is not
      {-32677, 1786, -32663, 1785},      // X -32664 if the magnitude or product is not
      {772, -32628, 771, -32586},        // Y -32587 if the direction or its product is not
  };
  for (const auto& c : cases) {
    XINPUT_GAMEPAD pad = {};
    pad.sThumbLX = c.x;
    pad.sThumbLY = c.y;
    pad.sThumbRX = 1234;
    pad.wButtons = 0x30;
    ConditionLeftStick(&pad);
    EXPECT_EQ(pad.sThumbLX, c.expectedX) << "input (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(pad.sThumbLY, c.expectedY) << "input (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(pad.sThumbRX, 1234) << "right stick untouched";
    EXPECT_EQ(pad.wButtons, 0x30) << "buttons untouched";
  }
}

TEST(ConditionRightAxis, IsOddMonotonicAndInRangeOverEveryValue) {
  SHORT previous = ConditionRightAxis(-32768);
  EXPECT_EQ(previous, -32767);
  for (int v = -32767; v <= 32767; ++v) {
    const SHORT out = ConditionRightAxis(static_cast<SHORT>(v));
    ASSERT_EQ(ConditionRightAxis(static_cast<SHORT>(-v)), -out) << "input " << v;
    ASSERT_GE(out, previous) << "input " << v;
    // The stretch never takes the output past the stick's own deflection.
    ASSERT_LE(std::abs(out), std::abs(v)) << "input " << v;
    previous = out;
  }
}

TEST(ConditionLeftStick, IsOddAndInRangeAlongBothAxesAndTheDiagonal) {
  for (int v = -32767; v <= 32767; ++v) {
    for (int dx : {0, 1}) {
      for (int dy : {0, 1}) {
        if (dx == 0 && dy == 0) continue;
        XINPUT_GAMEPAD plus = {};
        plus.sThumbLX = static_cast<SHORT>(v * dx);
        plus.sThumbLY = static_cast<SHORT>(v * dy);
        XINPUT_GAMEPAD minus = {};
        minus.sThumbLX = static_cast<SHORT>(-v * dx);
        minus.sThumbLY = static_cast<SHORT>(-v * dy);
        ConditionLeftStick(&plus);
        ConditionLeftStick(&minus);
        ASSERT_EQ(minus.sThumbLX, -plus.sThumbLX) << "input " << v << " dir " << dx << dy;
        ASSERT_EQ(minus.sThumbLY, -plus.sThumbLY) << "input " << v << " dir " << dx << dy;
        // Inside the circle of full deflection, so -32768 never comes out.
        const double length = std::hypot(double(plus.sThumbLX), double(plus.sThumbLY));
        ASSERT_LE(length, 32767.0) << "input " << v << " dir " << dx << dy;
      }
    }
  }
}

}  // namespace
