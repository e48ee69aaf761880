#pragma once
// Checked floating-point steps. Expressions are evaluated in long double (the
// x87 extended type, 64-bit significand); a value is rounded to float only
// where it is stored. Errors are raised here, explicitly, as TError; no
// infinity or NaN ever leaves these helpers.

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrel {

// Every stored value is defined as the single rounding of an extended
// (64-bit significand) result; with a long double of another width the
// pictures and numbers would differ in their last bits, so such a target is
// refused rather than built.
static_assert(std::numeric_limits<long double>::digits == 64,
              "Vantrel needs the x87 80-bit extended type behind long double (x86 or x86-64)");

namespace detail {

// The floor of a value in [-2^31, 2^31). A floor of a long double changes the
// x87 control word twice, which costs far more than the rest on some machines,
// so the value is split exactly into hi + lo (hi its nearest double, lo the
// remainder, at most half an ulp of hi) and floored in double. Integers are
// multiples of hi's ulp here, so a non-integral hi keeps its floor whatever lo
// is, and an integral hi loses one when lo is negative.
inline std::int32_t FloorInRange(long double value) {
  const auto hi = static_cast<double>(value);
  const auto lo = static_cast<double>(value - static_cast<long double>(hi));
  auto f = static_cast<std::int64_t>(hi);  // truncates
  if (static_cast<double>(f) > hi) --f;
  if (static_cast<double>(f) == hi && lo < 0) --f;
  return static_cast<std::int32_t>(f);
}

[[noreturn]] void FailToSingle(long double value);

}  // namespace detail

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
inline std::int32_t FloorSaturated(long double value) {
  if (std::isnan(value)) return 0;
  if (!(value >= -2147483648.0L)) return std::numeric_limits<std::int32_t>::min();
  if (value >= 2147483648.0L) return std::numeric_limits<std::int32_t>::max();
  return detail::FloorInRange(value);
}

// ToSingle and Divide for a run of steps whose failure is an answer (the
// --fit search's "this scale cannot be drawn"), not an error: the first step
// that would raise records its message instead, and each step after gives 0.
// A function written with these steps, checking Failed() before it stores, is
// the one formula for both uses: its raising form runs it and calls Raise().
class TFloatSteps {
 public:
  float Single(long double value) {
    if (Failed()) return 0.0f;
    const auto rounded = static_cast<float>(value);
    if (std::isfinite(rounded)) return rounded;
    fault_ = std::isnan(value) ? Fault::Invalid : Fault::Overflow;
    return 0.0f;
  }
  long double Divide(long double a, long double b);

  bool Failed() const { return fault_ != Fault::None; }
  // The message ToSingle or Divide would have raised at the first failure;
  // nullptr when none.
  const char* Message() const;
  // Raises that message; nothing when there was no failure.
  void Raise() const;

 private:
  enum class Fault { None, Overflow, DivideByZero, Invalid };
  Fault fault_ = Fault::None;
};

}  // namespace vantrel
