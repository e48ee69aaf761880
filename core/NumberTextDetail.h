#pragma once
// The two routes behind TryTextToExtended, exposed so tests and fuzzers can
// hold the fast route against the exact one. Not for use elsewhere.

#include <cstdint>
#include <string_view>

namespace vantrel::detail {

// A real number text that passed the syntax check, split into its parts.
// Value = (Negative ? -1 : 1) * IntegerDigits.FractionDigits * 10^Exponent.
struct TDecimalText {
  bool Negative = false;
  std::string_view IntegerDigits;   // as written, leading zeros kept; may be empty
  std::string_view FractionDigits;  // after the separator; may be empty
  std::int32_t Exponent = 0;        // the written exponent, -4999..4999

  // Filled while scanning, for the fast route: the first 19 significant digits
  // as an integer, so that Value = Mantissa * 10^Scale when MantissaExact.
  std::uint64_t Mantissa = 0;
  std::int64_t Scale = 0;
  bool MantissaExact = true;  // false once a nonzero digit did not fit
};

// Syntax only; false when the text is not a real number.
bool ScanDecimalText(std::string_view text, char decimalSeparator, TDecimalText& parts);

// One exactly representable power of ten and one correctly rounded extended
// operation on an exact mantissa. false when that cannot be proven exact for
// these parts (more than 19 significant digits, a large exponent, or an x87
// unit not set to 64-bit precision and round-to-nearest); value is then unset.
bool FastDecimalToExtended(const TDecimalText& parts, long double& value);

// Exact for every input, via the C library's correctly rounding conversion
// under the "C" locale. false when the value is beyond the extended range.
bool SlowDecimalToExtended(const TDecimalText& parts, long double& value);

}  // namespace vantrel::detail
