#pragma once
// Strict, locale-independent conversion of the user's numbers. The decimal
// separator is passed in; nothing here reads the process locale.
//
// Integers ("'%s' is not a valid integer value" on failure, %s the whole text):
//   optional leading spaces, then either an optional '+'/'-' and decimal digits
//   in -2147483648..2147483647, or a hexadecimal number after "$", "x", "X",
//   "0x" or "0X" (no sign) whose value fits in 32 bits, taken as a 32-bit
//   pattern ("$FFFFFFFF" is -1). Nothing may follow the last digit.
//     " 65" -> 65, "$41" -> 65, "-$41" fails, "65 " fails, "" fails.
//
// Reals ("'%s' is not a valid floating point value" on failure):
//   optional spaces, optional sign, digits with at most one separator (at least
//   one digit or the separator), optional exponent 'e'/'E' with optional sign
//   and digits (none counts as 0; digits are read only while the exponent's
//   value is below 500, a digit after that makes the text invalid), optional
//   trailing spaces. The value is the correctly rounded extended value of the
//   text; beyond the extended range the text is invalid.
//     "5" "5." ".5" "." "+5" "-5e-1" "1E2" "1e" are valid; "e5" "+" "1,5" (with '.') are not.
//
// Two routes give the same bits. The fast one takes texts of at most 19
// digits whose power of ten is exact in extended (10^0..10^27): the digits
// as a uint64, then one multiplication or division, which rounds once and
// correctly. TextToSingle has a shortcut in double precision in front of it
// for up to 15-16 digits, declining wherever it could differ. Everything else
// (more digits, large exponents, an x87 unit not at 64-bit precision) goes to
// strtold_l under the "C" locale on a normalised copy. All routes are exposed
// in core/NumberTextDetail.h, so a fuzzer can feed any bytes to them and
// demand that a fast route, where it answers, equals the slow one bit for bit.

#include <cstdint>
#include <string_view>

namespace vantrel {

std::int32_t TextToInt32(std::string_view text);

// Correctly rounded extended value of text; false when the text is invalid.
bool TryTextToExtended(std::string_view text, char decimalSeparator, long double& value);

// TryTextToExtended, then rounded to single: "Floating point overflow" when too
// large; a silent 0 or subnormal when too small.
float TextToSingle(std::string_view text, char decimalSeparator);
// TextToSingle for a caller to whom a bad text is an answer, not a failure:
// the same value, or false wherever TextToSingle raises.
bool TryTextToSingle(std::string_view text, char decimalSeparator, float& value);

// TextToSingle for a text that lies in a larger buffer: every byte from the
// text's start up to readableEnd may be loaded and is ignored past the text.
// The same results and messages; the common coordinate is read 16 bytes at a
// time when the 16 bytes after its sign are readable.
float TextToSingleInBuffer(std::string_view text, char decimalSeparator, const char* readableEnd);

}  // namespace vantrel
