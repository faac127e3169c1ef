// Rounding and conversion helpers for the engine's arithmetic: every quantity
// is evaluated in double precision and rounded once to float where stored.
#pragma once

#include <cstdint>

// Narrows a double-precision result to the nearest float, once.
inline float Round32(double value) { return static_cast<float>(value); }

// Truncates toward zero and clamps into [lo, hi], so that no conversion
// leaves the range of its target whatever the input (NaN gives 0).
inline std::int32_t TruncClamped(double value, std::int32_t lo, std::int32_t hi) {
  if (!(value == value)) return 0;
  if (value <= static_cast<double>(lo)) return lo;
  if (value >= static_cast<double>(hi)) return hi;
  return static_cast<std::int32_t>(value);
}
