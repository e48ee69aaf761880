/*
 * Runs the checked float helpers over one table of edge cases: narrowing to single, division, and
 * flooring to 32 bits. Each row holds a callable and either the value it must return or the
 * message of the TError it must throw, and a single loop handles both kinds. The inputs are long
 * double because several differ from a boundary by less than a double can hold.
 */
#include "core/FloatChecks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <limits>
#include <string>

#include "core/Error.h"

namespace vantrel {
namespace {

TEST(FloatChecks, ResultsAndTheErrorsTheyRaise) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  // FLT_MAX is 0xffffff0p+100 and 2^128 is 0x10000000p+100, so this is the exact midpoint. FLT_MAX
  // has an odd significand, so the tie to even goes up to 2^128, which a float can't hold.
  const long double singleHalfway = 0xffffff8p+100L;  // between FLT_MAX and 2^128
  struct TRow {
    const char* Name;
    // Int32 results widen to long double exactly, so one signature serves all the helpers.
    std::function<long double()> Run;
    long double Value;    // when Message is nullptr
    const char* Message;  // the error expected, or nullptr
  };
  // FloorToInt32 checks the range after flooring: 2147483647.9 passes as 2147483647, but
  // -2147483648.5 floors to -2147483649 and raises. FloorSaturated never raises in these rows: it
  // clamps to the nearest limit and turns NaN into 0.
  const TRow rows[] = {
      {"ToSingle 1.5", [] { return ToSingle(1.5L); }, 1.5L, nullptr},
      {"ToSingle overflow", [] { return ToSingle(1e39L); }, 0, kOverflowMessage},
      {"ToSingle negative overflow", [] { return ToSingle(-1e39L); }, 0, kOverflowMessage},
      {"ToSingle rounds up to infinity", [&] { return ToSingle(singleHalfway); }, 0, kOverflowMessage},
      {"ToSingle just below", [&] { return ToSingle(0xffffff7ffffffffep+64L); }, FLT_MAX, nullptr},
      {"ToSingle infinity", [&] { return ToSingle(inf); }, 0, kOverflowMessage},
      {"ToSingle NaN", [&] { return ToSingle(nan); }, 0, kInvalidOperationMessage},
      {"ToSingle underflow", [] { return ToSingle(1e-50L); }, 0.0L, nullptr},
      {"Divide", [] { return Divide(1.0L, 4.0L); }, 0.25L, nullptr},
      {"Divide 0/0", [] { return Divide(0.0L, 0.0L); }, 0, kInvalidOperationMessage},
      {"Divide x/0", [] { return Divide(1.0L, 0.0L); }, 0, kDivideByZeroMessage},
      {"Divide -x/-0", [] { return Divide(-1.0L, -0.0L); }, 0, kDivideByZeroMessage},
      {"Divide overflow", [] { return Divide(LDBL_MAX, 0.5L); }, 0, kOverflowMessage},
      {"Divide NaN", [&] { return Divide(nan, 1.0L); }, 0, kInvalidOperationMessage},
      {"Floor -0.5", [] { return FloorToInt32(-0.5L); }, -1, nullptr},
      {"Floor 2.999", [] { return FloorToInt32(2.999L); }, 2, nullptr},
      {"Floor 3.0", [] { return FloorToInt32(3.0L); }, 3, nullptr},
      {"Floor -3.0", [] { return FloorToInt32(-3.0L); }, -3, nullptr},
      // Just off an integer by less than a double can hold: the extended bits decide.
      {"Floor 3 - 2^-60", [] { return FloorToInt32(3.0L - 0x1p-60L); }, 2, nullptr},
      {"Floor 7 + 2^-60", [] { return FloorToInt32(7.0L + 0x1p-60L); }, 7, nullptr},
      {"Floor -5 - 2^-58", [] { return FloorToInt32(-5.0L - 0x1p-58L); }, -6, nullptr},
      {"Saturated 2^31 - 2^-32", [] { return FloorSaturated(2147483648.0L - 0x1p-32L); }, 2147483647, nullptr},
      {"Floor top", [] { return FloorToInt32(2147483647.9L); }, 2147483647, nullptr},
      {"Floor above", [] { return FloorToInt32(2147483648.0L); }, 0, kInvalidOperationMessage},
      {"Floor bottom", [] { return FloorToInt32(-2147483648.0L); }, -2147483648.0L, nullptr},
      {"Floor below", [] { return FloorToInt32(-2147483648.5L); }, 0, kInvalidOperationMessage},
      {"Floor NaN", [&] { return FloorToInt32(nan); }, 0, kInvalidOperationMessage},
      {"Saturated -0.5", [] { return FloorSaturated(-0.5L); }, -1, nullptr},
      {"Saturated 2.999", [] { return FloorSaturated(2.999L); }, 2, nullptr},
      {"Saturated high", [] { return FloorSaturated(1e20L); }, 2147483647, nullptr},
      {"Saturated low", [] { return FloorSaturated(-1e20L); }, -2147483648.0L, nullptr},
      {"Saturated infinity", [&] { return FloorSaturated(-inf); }, -2147483648.0L, nullptr},
      {"Saturated NaN", [&] { return FloorSaturated(nan); }, 0, nullptr},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.Message == nullptr) {
      // Plain equality treats -0 and +0 as the same, so the sign of a zero result is not checked.
      EXPECT_EQ(row.Run(), row.Value);
      continue;
    }
    try {
      row.Run();
      // Reached only when the call returned normally, which means the expected error was not
      // raised.
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      // The std::string makes this compare the text; two char pointers would compare addresses.
      EXPECT_EQ(std::string(e.what()), row.Message);
    }
  }
}

}  // namespace
}  // namespace vantrel
