// Cross-checks the integer and real text conversions against slow references:
// the accepted forms are recognised here independently, the normalised text
// then goes through strtoll / strtoull / strtold_l in the C locale. Any
// difference in acceptance, value or message aborts.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "core/NumberText.h"

namespace {

// The first input byte picks the separator and the remaining bytes, NULs included, are one text
// that goes through CheckInteger and CheckReal. Each first asks its reference for the expected
// value, or nothing for a text to be rejected, then calls the library and compares either the
// value returned or the TError thrown. The reference for reals rewrites the text before the C
// library sees it, and the expected single is derived from the expected extended value. Mismatch
// aborts, so the first difference ends the run.
[[noreturn]] void Mismatch(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s for text of %zu bytes: '%.*s'\n", what, text.size(), static_cast<int>(text.size()),
               text.data());
  std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The forms are checked character by character before the C library is called, because strtoull
// and strtoll accept more by themselves: leading white space, a sign before hex digits, a second
// "0x", trailing text. "-$41" finds no prefix, as its first character is '-', and then fails at
// '$'.
std::optional<std::int32_t> ReferenceInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view rest = text.substr(i);
  std::size_t prefix = 0;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }
  if (prefix != 0) {
    const std::string digits(rest.substr(prefix));
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
      if (!IsHexDigit(c)) return std::nullopt;
    }
    // The C functions set errno on overflow but do not clear it on success. ERANGE catches values
    // beyond 64 bits, the comparison those between 33 and 64 bits.
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 16);
    if (errno == ERANGE || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  }
  std::size_t j = 0;
  if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) ++j;
  // Rejects the empty text, spaces alone and a sign without digits.
  if (j == rest.size()) return std::nullopt;
  for (std::size_t k = j; k < rest.size(); ++k) {
    if (!IsDigit(rest[k])) return std::nullopt;
  }
  const std::string digits(rest);
  errno = 0;
  const long long v = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// The text rewritten for strtold_l ("+.e" -> "+0.e0", "1,5" -> "1.5"), or
// nothing when the form is not accepted.
std::optional<std::string> NormalisedReal(std::string_view text, char separator) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::string out;
  if (i < n && (text[i] == '+' || text[i] == '-')) out += text[i++];
  bool anyDigit = false;
  bool anySeparator = false;
  out += '0';  // a harmless leading zero makes ".5" and "." readable
  while (i < n && IsDigit(text[i])) out += text[i++], anyDigit = true;
  if (i < n && text[i] == separator) {
    anySeparator = true;
    out += '.';
    ++i;
    while (i < n && IsDigit(text[i])) out += text[i++], anyDigit = true;
  }
  // A separator alone is enough: "." becomes "0.e0". "e5" has neither digit nor separator and
  // fails here.
  if (!anyDigit && !anySeparator) return std::nullopt;
  out += 'e';
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) out += text[i++];
    long value = 0;
    std::size_t digits = 0;
    while (i < n && IsDigit(text[i])) {
      // Tested before a digit is added: "4999" passes, as 499 is below 500 when the last 9 is
      // read, while "5000" fails at its fourth digit. Leading zeros are unlimited, and value
      // cannot exceed 4999.
      if (value >= 500) return std::nullopt;
      value = value * 10 + (text[i] - '0');
      out += text[i++];
      ++digits;
    }
    // "1e" becomes "01e0" and "1e+" becomes "01e+0"; without the added zero strtold_l would stop
    // before the 'e'.
    if (digits == 0) out += '0';
  } else {
    out += '0';
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return std::nullopt;
  return out;
}

// Created once, on first use, and kept for the life of the process. It makes '.' the separator
// whatever locale the process has set.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The correctly rounded extended value, or nothing beyond the extended range.
std::optional<long double> ReferenceExtended(std::string_view text, char separator) {
  const std::optional<std::string> normal = NormalisedReal(text, separator);
  if (!normal) return std::nullopt;
  char* end = nullptr;
  const long double v = strtold_l(normal->c_str(), &end, CLocale());
  if (end != normal->c_str() + normal->size()) Mismatch("reference could not read its own text", *normal);
  // Only overflow is rejected; a value too small for the range stays as a subnormal or a signed
  // zero.
  if (std::isinf(v)) return std::nullopt;
  return v;
}

// what() is a C string: a message ends at a NUL of the text, as the user sees it.
bool IsMessage(const vantrel::TError& e, std::string_view text, const char* tail) {
  // For a text of '1', NUL, '2' the expected message is just "'1": the closing quote and the tail
  // are cut off too.
  std::string expected = "'" + std::string(text) + "'" + tail;
  expected.resize(std::strlen(expected.c_str()));
  return e.what() == expected;
}

bool SameValue(long double a, long double b) {
  // An x87 extended value fills 10 bytes; the rest of a long double is padding, whose content may
  // differ between equal values.
  return std::memcmp(&a, &b, 10) == 0;  // bitwise: keeps the sign of zero
}

void CheckInteger(std::string_view text) {
  const std::optional<std::int32_t> expected = ReferenceInt32(text);
  try {
    const std::int32_t got = vantrel::TextToInt32(text);
    if (!expected) Mismatch("integer accepted that the reference rejects", text);
    if (got != *expected) Mismatch("integer value differs", text);
  } catch (const vantrel::TError& e) {
    if (expected) Mismatch("integer rejected that the reference accepts", text);
    if (!IsMessage(e, text, " is not a valid integer value")) {
      Mismatch("integer message differs", text);
    }
  }
}

void CheckReal(std::string_view text, char separator) {
  const std::optional<long double> expected = ReferenceExtended(text, separator);
  long double got = 0.0L;
  const bool ok = vantrel::TryTextToExtended(text, separator, got);
  if (ok != expected.has_value()) Mismatch(ok ? "real accepted that the reference rejects" : "real rejected", text);
  if (ok && !SameValue(got, *expected)) Mismatch("extended value differs", text);

  try {
    const float single = vantrel::TextToSingle(text, separator);
    if (!expected) Mismatch("TextToSingle accepted an invalid text", text);
    // Rounds from the extended value, not from the text, as TextToSingle is declared to do; near a
    // halfway point a single rounding could give another result.
    const auto rounded = static_cast<float>(*expected);
    if (std::isinf(rounded)) Mismatch("TextToSingle let an overflow through", text);
    if (std::memcmp(&single, &rounded, sizeof single) != 0) Mismatch("single value differs", text);
  } catch (const vantrel::TError& e) {
    const std::string message = e.what();
    // Two failures are legitimate: an invalid text, and a valid one such as "1e39" that is finite
    // as extended but infinite as a single.
    if (!expected) {
      if (!IsMessage(e, text, " is not a valid floating point value")) {
        Mismatch("real message differs", text);
      }
    } else if (!std::isinf(static_cast<float>(*expected)) || message != vantrel::kOverflowMessage) {
      Mismatch("TextToSingle failed on a value that fits", text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The separator needs one byte. An input of exactly one byte tests the empty text.
  if (size == 0) return 0;
  const char separator = (data[0] & 1) != 0 ? ',' : '.';
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckInteger(text);
  CheckReal(text, separator);
  return 0;
}
