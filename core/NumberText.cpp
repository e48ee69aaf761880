#include "core/NumberText.h"

#include <array>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>

#include "core/Error.h"
#include "core/FloatChecks.h"
#include "core/NumberTextDetail.h"
#include "core/NumberTextWide.h"

namespace vantrel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void FailInteger(std::string_view text) {
  Fail("'" + std::string(text) + "' is not a valid integer value");
}

// Hex digits, all the rest of the text, as a 32-bit pattern.
bool HexToInt32(std::string_view digits, std::int32_t& value) {
  if (digits.empty()) return false;
  std::uint32_t pattern = 0;
  for (const char c : digits) {
    const int d = HexDigitValue(c);
    if (d < 0 || pattern > 0x0FFFFFFFu) return false;
    pattern = (pattern << 4) | static_cast<std::uint32_t>(d);
  }
  value = static_cast<std::int32_t>(pattern);
  return true;
}

bool DecimalToInt32(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
  std::uint32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    const auto d = static_cast<std::uint32_t>(text[i] - '0');
    if (magnitude > (limit - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  // Two's complement negation keeps -2147483648 representable.
  value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
  return true;
}

// Powers of ten whose odd part 5^k still fits in a 64-bit significand, so
// each is held exactly; the second row negated, since a*(-b) = -(a*b) in
// round-to-nearest and so the sign costs no branch.
constexpr int kMaxExactPower = 27;
constexpr auto kPowersOfTen = [] {
  struct { long double Values[2][kMaxExactPower + 1]; } table{};
  long double p = 1.0L;
  for (int k = 0; k <= kMaxExactPower; ++k, p *= 10.0L) {
    table.Values[0][k] = p;
    table.Values[1][k] = -p;
  }
  return table;
}();
static_assert(kPowersOfTen.Values[0][27] == 1e27L && kPowersOfTen.Values[1][27] == -1e27L);

// The fast route's single operation is correctly rounded only with the x87
// unit at 64-bit precision and rounding to nearest; a library that changed
// the control word sends every number down the exact route instead.
bool X87RoundsToNearestExtended() {
#if defined(__x86_64__) || defined(__i386__)
  std::uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return (control & 0x0F00u) == 0x0300u;
#else
  return false;
#endif
}

locale_t CLocale() {
  // Created once and never freed: it lives as long as the process may parse.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) throw std::bad_alloc();
  return locale;
}

// Shifts by 0..64 bits; a single shift by 64 would be undefined.
std::uint64_t ShiftLeft(std::uint64_t word, unsigned bits) { return (word << (bits / 2)) << (bits - bits / 2); }
std::uint64_t ShiftRight(std::uint64_t word, unsigned bits) { return (word >> (bits / 2)) >> (bits - bits / 2); }

// Up to eight bytes of the text from p, first byte lowest; past the end the
// bytes are 0, which no digit test accepts. Only for texts of eight bytes or
// more: near the end the text's last eight bytes are read and moved down, so
// nothing outside the text is touched.
std::uint64_t LoadEight(const char* p, const char* begin, const char* end) {
  std::uint64_t word = 0;
  if (end - p >= 8) {
    std::memcpy(&word, p, 8);
    return word;
  }
  std::memcpy(&word, begin + (end - begin) - 8, 8);
  return ShiftRight(word, static_cast<unsigned>(8 * (8 - (end - p))));
}

// Eight digit values, most significant in the lowest byte, as one number.
std::uint64_t EightDigitsValue(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  return (((digits & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
          (((digits >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >> 32;
}

// Bytes whose high bit marks them as not '0'..'9', for eight bytes less '0'
// each. Borrows and carries run only upwards, past the first such byte, so
// that byte and all below it are told right; nothing before the run may be
// in the word, or its borrow would reach the run.
std::uint64_t NonDigitBytes(std::uint64_t values) {
  return (values | (values + 0x7676767676767676u)) & 0x8080808080808080u;
}

constexpr std::uint64_t kIntegerPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Appends the run of digits at p to mantissa and returns the end of the run.
// Eight bytes are examined at once where the text allows, so that the run's
// length, which varies from number to number, costs no mispredicted branch.
// A wrapped mantissa is harmless: the caller declines more than 19 digits.
[[gnu::always_inline]] inline const char* TakeDigits(const char* p, const char* begin, const char* end, std::uint64_t& mantissa) {
  if constexpr (std::endian::native == std::endian::little) {
    if (end - begin >= 8) {
      const std::uint64_t values = LoadEight(p, begin, end) - 0x3030303030303030u;
      const auto count = static_cast<unsigned>(std::countr_zero(NonDigitBytes(values))) / 8;  // 0..8
      // The run moved to the top, below it zeros: leading zeros.
      mantissa = mantissa * kIntegerPowersOfTen[count] + EightDigitsValue(ShiftLeft(values, 8 * (8 - count)));
      p += count;
      if (count < 8) return p;
    }
  }
  for (; p != end && IsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  return p;
}

// A plain number of at most 19 digits and a short exponent:
// value = (Negative ? -1 : 1) * Mantissa * 10^Power.
struct TShortNumber {
  std::uint64_t Mantissa = 0;
  std::ptrdiff_t Power = 0;
  bool Negative = false;
};

// The fast scan: false when it declines the text (longer forms, or invalid
// ones, which the strict scan then judges). Inlined, as are the two steps
// below, so that values stay in registers instead of passing through memory.
[[gnu::always_inline]] inline bool ScanShortNumber(std::string_view text, char decimalSeparator,
                                                   TShortNumber& number) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* const begin = p;
  while (p != end && *p == ' ') ++p;
  bool negative = false;
  if (p != end) {
    // Signs are random in coordinates: no branch on them.
    negative = *p == '-';
    p += (*p == '-') | (*p == '+');
  }

  // One pass: the digits are summed while they are checked.
  std::uint64_t mantissa = 0;
  const char* const integerBegin = p;
  p = TakeDigits(p, begin, end, mantissa);
  std::ptrdiff_t digits = p - integerBegin;
  std::ptrdiff_t fractionDigits = 0;
  if (p != end && *p == decimalSeparator) {
    const char* const fractionBegin = ++p;
    p = TakeDigits(p, begin, end, mantissa);
    fractionDigits = p - fractionBegin;
    digits += fractionDigits;
  }
  if (digits == 0 || digits > 19) return false;

  std::ptrdiff_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p != end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    // Three digits never reach the 500 limit; longer exponents are declined.
    for (int count = 0; p != end && IsDigit(*p); ++p, ++count) {
      if (count == 3) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  while (p != end && *p == ' ') ++p;
  if (p != end) return false;
  number.Mantissa = mantissa;
  number.Power = exponent - fractionDigits;
  number.Negative = negative;
  return true;
}

// The integer is exact in 64 bits and so is the power of ten: one x87
// operation rounds once, correctly.
[[gnu::always_inline]] inline bool ShortToExtended(const TShortNumber& number, long double& value) {
  if (number.Mantissa == 0) {
    value = number.Negative ? -0.0L : 0.0L;
    return true;
  }
  const std::ptrdiff_t power = number.Power;
  if (power < -kMaxExactPower || power > kMaxExactPower || !X87RoundsToNearestExtended()) return false;
  const auto exactMantissa = static_cast<long double>(number.Mantissa);
  const auto& powers = kPowersOfTen.Values[number.Negative];
  value = power >= 0 ? exactMantissa * powers[power] : exactMantissa / powers[-power];
  return true;
}

// A shortcut to the single result in SSE double precision, with no division,
// for integers below 2^53 (exact as doubles) and powers up to 10^22.
// Multiplying by the rounded reciprocal is off from the exact value by at
// most a few units in the last place of the double, which SingleOffHalfway
// allows for. Magnitudes stay within 1e-22..9.1e37: no overflow, no
// subnormal, which also makes flush-to-zero modes harmless.
[[gnu::always_inline]] inline bool ShortToSingle(const TShortNumber& number, float& value) {
  if (number.Mantissa >= (std::uint64_t{1} << 53) || number.Power < -detail::kMaxDoublePower ||
      number.Power > detail::kMaxDoublePower || number.Mantissa == 0) {
    return false;
  }
  const auto mantissa = static_cast<double>(static_cast<std::int64_t>(number.Mantissa));
  const auto& scales = detail::kDoubleScales;
  const double approximate = number.Power >= 0 ? mantissa * scales.Powers[number.Negative][number.Power]
                                               : mantissa * scales.Reciprocals[number.Negative][-number.Power];
  return detail::SingleOffHalfway(approximate, value);
}

}  // namespace

namespace detail {

bool TryWideTextToSingle(std::string_view text, char decimalSeparator, const char* readableEnd, float& value) {
  return WideTextToSingle(text, decimalSeparator, readableEnd, value);
}

bool TryFastTextToExtended(std::string_view text, char decimalSeparator, long double& value) {
  TShortNumber number;
  return ScanShortNumber(text, decimalSeparator, number) && ShortToExtended(number, value);
}

bool TryFastTextToSingle(std::string_view text, char decimalSeparator, float& value) {
  TShortNumber number;
  return ScanShortNumber(text, decimalSeparator, number) && ShortToSingle(number, value);
}

bool ScanDecimalText(std::string_view text, char decimalSeparator, TDecimalText& parts) {
  const char* p = text.data();
  const char* const end = p + text.size();
  parts = TDecimalText{};
  while (p != end && *p == ' ') ++p;
  if (p != end && (*p == '+' || *p == '-')) parts.Negative = *p++ == '-';

  const char* const integerBegin = p;
  while (p != end && IsDigit(*p)) ++p;
  parts.IntegerDigits = std::string_view(integerBegin, static_cast<std::size_t>(p - integerBegin));
  bool separator = false;
  if (p != end && *p == decimalSeparator) {
    separator = true;
    const char* const fractionBegin = ++p;
    while (p != end && IsDigit(*p)) ++p;
    parts.FractionDigits = std::string_view(fractionBegin, static_cast<std::size_t>(p - fractionBegin));
  }
  if (parts.IntegerDigits.empty() && !separator) return false;

  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p != end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    std::int32_t exponent = 0;
    for (; p != end && IsDigit(*p); ++p) {
      if (exponent >= 500) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    parts.Exponent = negativeExponent ? -exponent : exponent;
  }
  while (p != end && *p == ' ') ++p;
  return p == end;
}

bool SlowDecimalToExtended(const TDecimalText& parts, long double& value) {
  std::string normalised;
  normalised.reserve(parts.IntegerDigits.size() + parts.FractionDigits.size() + 16);
  if (parts.Negative) normalised += '-';
  normalised += parts.IntegerDigits.empty() ? std::string_view("0") : parts.IntegerDigits;
  normalised += '.';
  normalised += parts.FractionDigits;
  normalised += 'e';
  normalised += std::to_string(parts.Exponent);
  const long double converted = strtold_l(normalised.c_str(), nullptr, CLocale());
  // Underflow also reports ERANGE, but its 0 or subnormal result is wanted;
  // only an infinite result means the text is beyond the extended range.
  if (std::isinf(converted)) return false;
  value = converted;
  return true;
}

}  // namespace detail

std::int32_t TextToInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view rest = text.substr(i);
  std::int32_t value = 0;
  bool ok = false;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    ok = HexToInt32(rest.substr(1), value);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    ok = HexToInt32(rest.substr(2), value);
  } else {
    ok = DecimalToInt32(rest, value);
  }
  if (!ok) FailInteger(text);
  return value;
}

namespace {

// Declined texts are scanned again from the start: they are rare, and the
// strict scan alone decides whether the text is valid.
[[gnu::noinline]] bool SlowRoute(std::string_view text, char decimalSeparator, long double& value) {
  detail::TDecimalText parts;
  return detail::ScanDecimalText(text, decimalSeparator, parts) && detail::SlowDecimalToExtended(parts, value);
}

[[noreturn, gnu::noinline]] void FailReal(std::string_view text) {
  Fail("'" + std::string(text) + "' is not a valid floating point value");
}

}  // namespace

bool TryTextToExtended(std::string_view text, char decimalSeparator, long double& value) {
  TShortNumber number;
  if (ScanShortNumber(text, decimalSeparator, number) && ShortToExtended(number, value)) return true;
  return SlowRoute(text, decimalSeparator, value);
}

float TextToSingle(std::string_view text, char decimalSeparator) {
  TShortNumber number;
  long double value;
  if (ScanShortNumber(text, decimalSeparator, number)) {
    float single;
    if (ShortToSingle(number, single)) return single;
    if (ShortToExtended(number, value)) return ToSingle(value);
  }
  if (!SlowRoute(text, decimalSeparator, value)) FailReal(text);
  return ToSingle(value);
}

bool TryTextToSingle(std::string_view text, char decimalSeparator, float& value) {
  long double extended;
  if (!TryTextToExtended(text, decimalSeparator, extended)) return false;
  // As ToSingle rounds; a text holds no NaN, so only an overflow is left.
  const auto rounded = static_cast<float>(extended);
  if (!std::isfinite(rounded)) return false;
  value = rounded;
  return true;
}

float TextToSingleInBuffer(std::string_view text, char decimalSeparator, const char* readableEnd) {
  float single;
  if (detail::WideTextToSingle(text, decimalSeparator, readableEnd, single)) return single;
  return TextToSingle(text, decimalSeparator);
}

}  // namespace vantrel
