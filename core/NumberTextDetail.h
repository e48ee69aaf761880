#pragma once
// The two routes behind TryTextToExtended, exposed so tests and fuzzers can
// hold the fast route against the exact one. Not for use elsewhere.

#include <cstdint>
#include <string_view>

namespace vantrel::detail {

// Texts of at most 19 digits whose power of ten is exact in extended
// (10^0..10^27): the digits as a uint64, then one multiplication or division,
// which rounds once and correctly. false when it declines: more digits, a
// larger or longer exponent, an x87 unit not at 64-bit precision and
// round-to-nearest, or a text that is not a plain valid number. value is then
// unset, and a declined text may still be valid.
bool TryFastTextToExtended(std::string_view text, char decimalSeparator, long double& value);

// TextToSingle's shortcut: the same texts while the integer is below 2^53
// and the power within 10^-22..10^22, in double precision, giving the single
// that the extended value rounds to. Declines also where the double result
// lies exactly halfway between two singles.
bool TryFastTextToSingle(std::string_view text, char decimalSeparator, float& value);

// TextToSingleInBuffer's route: an optional sign, then at most 15 bytes of
// digits and at most one separator, 16 bytes loaded from after the sign (so
// they must lie before readableEnd). Declines everything else, zero, and
// where the double result lies near a halfway point between two singles.
bool TryWideTextToSingle(std::string_view text, char decimalSeparator, const char* readableEnd, float& value);

// A real number text that passed the syntax check, split into its parts.
// Value = (Negative ? -1 : 1) * IntegerDigits.FractionDigits * 10^Exponent.
struct TDecimalText {
  bool Negative = false;
  std::string_view IntegerDigits;   // as written, leading zeros kept; may be empty
  std::string_view FractionDigits;  // after the separator; may be empty
  std::int32_t Exponent = 0;        // the written exponent, -4999..4999
};

// Syntax only; false when the text is not a real number.
bool ScanDecimalText(std::string_view text, char decimalSeparator, TDecimalText& parts);

// Exact for every input, via the C library's correctly rounding conversion
// under the "C" locale. false when the value is beyond the extended range.
bool SlowDecimalToExtended(const TDecimalText& parts, long double& value);

}  // namespace vantrel::detail
