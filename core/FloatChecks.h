#pragma once
// Checked floating-point steps. Expressions are evaluated in long double (the
// x87 extended type, 64-bit significand); a value is rounded to float only
// where it is stored. Errors are raised here, explicitly, as TError; no
// infinity or NaN ever leaves these helpers.

#include <cmath>
#include <cstdint>

namespace vantrel {

namespace detail {
[[noreturn]] void FailToSingle(long double value);
}

// Rounds to nearest single. Infinite or too large: "Floating point overflow";
// NaN: "Invalid floating point operation". Too small becomes 0 or a subnormal.
// Inline because every coordinate read passes through it.
inline float ToSingle(long double value) {
  const float rounded = static_cast<float>(value);
  if (!std::isfinite(rounded)) detail::FailToSingle(value);
  return rounded;
}

// a / b. b == 0: "Invalid floating point operation" when a is 0 too, else
// "Floating point division by zero". A quotient beyond the extended range:
// "Floating point overflow".
long double Divide(long double a, long double b);

// Largest integer not greater than value. Outside the 32-bit range, or NaN:
// "Invalid floating point operation".
std::int32_t FloorToInt32(long double value);

// Floor, saturated to the nearest 32-bit value instead of failing (NaN gives 0).
std::int32_t FloorSaturated(long double value);

}  // namespace vantrel
