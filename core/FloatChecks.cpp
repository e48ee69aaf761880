#include "core/FloatChecks.h"

#include <cmath>
#include <limits>

#include "core/Error.h"

namespace vantrel {

void detail::FailToSingle(long double value) {
  Fail(std::isnan(value) ? kInvalidOperationMessage : kOverflowMessage);
}

long double Divide(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) Fail(kInvalidOperationMessage);
  if (b == 0.0L) Fail(a == 0.0L ? kInvalidOperationMessage : kDivideByZeroMessage);
  const long double quotient = a / b;
  if (std::isinf(quotient)) Fail(kOverflowMessage);
  return quotient;
}

std::int32_t FloorToInt32(long double value) {
  const long double floored = std::floor(value);
  if (!(floored >= -2147483648.0L && floored <= 2147483647.0L)) Fail(kInvalidOperationMessage);
  return static_cast<std::int32_t>(floored);
}

std::int32_t FloorSaturated(long double value) {
  if (std::isnan(value)) return 0;
  const long double floored = std::floor(value);
  if (floored <= -2147483648.0L) return std::numeric_limits<std::int32_t>::min();
  if (floored >= 2147483647.0L) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(floored);
}

}  // namespace vantrel
