#include "core/NumberText.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <new>
#include <string>

#include "core/Error.h"
#include "core/FloatChecks.h"
#include "core/NumberTextDetail.h"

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

// The hex digits from begin to the end of the text, as a 32-bit pattern.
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
// each is held exactly.
constexpr int kMaxExactPower = 27;
constexpr auto kPowersOfTen = [] {
  struct { long double Values[kMaxExactPower + 1]; } table{};
  long double p = 1.0L;
  for (int k = 0; k <= kMaxExactPower; ++k, p *= 10.0L) table.Values[k] = p;
  return table;
}();
static_assert(kPowersOfTen.Values[27] == 1e27L);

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

}  // namespace

namespace detail {

bool ScanDecimalText(std::string_view text, char decimalSeparator, TDecimalText& parts) {
  const char* p = text.data();
  const char* const end = p + text.size();
  parts = TDecimalText{};
  while (p != end && *p == ' ') ++p;
  if (p != end && (*p == '+' || *p == '-')) parts.Negative = *p++ == '-';

  std::uint64_t mantissa = 0;
  int significant = 0;
  std::int64_t scale = 0;
  bool exact = true;
  const auto take = [&](char c, bool fraction) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (significant == 0 && d == 0) {
      if (fraction) --scale;
    } else if (significant < 19) {
      mantissa = mantissa * 10 + d;
      ++significant;
      if (fraction) --scale;
    } else {
      if (d != 0) exact = false;
      if (!fraction) ++scale;
    }
  };

  const char* const integerBegin = p;
  while (p != end && IsDigit(*p)) take(*p++, false);
  parts.IntegerDigits = std::string_view(integerBegin, static_cast<std::size_t>(p - integerBegin));
  bool separator = false;
  if (p != end && *p == decimalSeparator) {
    separator = true;
    const char* const fractionBegin = ++p;
    while (p != end && IsDigit(*p)) take(*p++, true);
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
  if (p != end) return false;

  parts.Mantissa = mantissa;
  parts.Scale = scale;
  parts.MantissaExact = exact;
  return true;
}

bool FastDecimalToExtended(const TDecimalText& parts, long double& value) {
  if constexpr (std::numeric_limits<long double>::digits != 64) return false;
  if (!parts.MantissaExact) return false;
  std::uint64_t mantissa = parts.Mantissa;
  if (mantissa == 0) {
    value = parts.Negative ? -0.0L : 0.0L;
    return true;
  }
  std::int64_t exponent = parts.Scale + parts.Exponent;
  if (exponent < -kMaxExactPower) return false;
  // "1e30": move the surplus powers into the integer while it stays exact.
  while (exponent > kMaxExactPower && mantissa <= std::numeric_limits<std::uint64_t>::max() / 10) {
    mantissa *= 10;
    --exponent;
  }
  if (exponent > kMaxExactPower || !X87RoundsToNearestExtended()) return false;
  const auto exactMantissa = static_cast<long double>(mantissa);
  const long double magnitude = exponent >= 0 ? exactMantissa * kPowersOfTen.Values[exponent]
                                              : exactMantissa / kPowersOfTen.Values[-exponent];
  value = parts.Negative ? -magnitude : magnitude;
  return true;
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

bool TryTextToExtended(std::string_view text, char decimalSeparator, long double& value) {
  detail::TDecimalText parts;
  if (!detail::ScanDecimalText(text, decimalSeparator, parts)) return false;
  return detail::FastDecimalToExtended(parts, value) || detail::SlowDecimalToExtended(parts, value);
}

float TextToSingle(std::string_view text, char decimalSeparator) {
  long double value = 0.0L;
  if (!TryTextToExtended(text, decimalSeparator, value)) {
    Fail("'" + std::string(text) + "' is not a valid floating point value");
  }
  return ToSingle(value);
}

}  // namespace vantrel
