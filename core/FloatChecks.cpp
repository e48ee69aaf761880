/*
 * Checks extended-precision division and floor, so that a NaN, an infinity or an out-of-range
 * value becomes a named fault. Free functions raise it at once; TFloatSteps keeps it until Raise.
 */
#include "core/FloatChecks.h"

#include <cmath>

#include "core/Error.h"

namespace vantrel {

void detail::FailToSingle(long double value) {
  Fail(std::isnan(value) ? kInvalidOperationMessage : kOverflowMessage);
}

long double Divide(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) Fail(kInvalidOperationMessage);
  // 0/0 is invalid, 5/0 a division by zero.
  if (b == 0.0L) Fail(a == 0.0L ? kInvalidOperationMessage : kDivideByZeroMessage);
  const long double quotient = a / b;
  if (std::isinf(quotient)) Fail(kOverflowMessage);
  return quotient;
}

long double TFloatSteps::Divide(long double a, long double b) {
  // The first fault stays: later steps work on the substituted 0, so their own faults would
  // mislead.
  if (Failed()) return 0.0L;
  if (std::isnan(a) || std::isnan(b)) {
    fault_ = Fault::Invalid;
  } else if (b == 0.0L) {
    fault_ = a == 0.0L ? Fault::Invalid : Fault::DivideByZero;
  } else if (const long double quotient = a / b; std::isinf(quotient)) {
    fault_ = Fault::Overflow;
  } else {
    return quotient;
  }
  return 0.0L;
}

const char* TFloatSteps::Message() const {
  switch (fault_) {
    case Fault::None: break;
    case Fault::Overflow: return kOverflowMessage;
    case Fault::DivideByZero: return kDivideByZeroMessage;
    case Fault::Invalid: return kInvalidOperationMessage;
  }
  return nullptr;
}

void TFloatSteps::Raise() const {
  if (Failed()) Fail(Message());
}

std::int32_t FloorToInt32(long double value) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(value >= -2147483648.0L && value < 2147483648.0L)) Fail(kInvalidOperationMessage);
  return detail::FloorInRange(value);
}

}  // namespace vantrel
