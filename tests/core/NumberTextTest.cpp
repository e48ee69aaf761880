#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/Error.h"
#include "core/FloatChecks.h"
#include "core/NumberTextDetail.h"
#include "core/Simd.h"

namespace vantrel {
namespace {

std::string MessageOf(const auto& action) {
  try {
    action();
  } catch (const TError& e) {
    return e.what();
  }
  return "(no error)";
}

// Equal, and with the same sign, so that -0 and +0 differ.
bool SameExtended(long double a, long double b) { return a == b && std::signbit(a) == std::signbit(b); }

TEST(TextToInt32, AcceptsDecimalAndHexAndRejectsTheRestWithTheWholeText) {
  struct TRow {
    const char* Text;
    std::optional<std::int32_t> Value;  // nullopt: must fail
  };
  const TRow rows[] = {
      {" 65", 65},
      {"65 ", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\t65", std::nullopt},
      {"+7", 7},
      {"007", 7},
      {"-0", 0},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$41", 65},
      {"-$41", std::nullopt},
      {"+$41", std::nullopt},
      {"x1F", 31},
      {"X1f", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"  $7fffffff", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", std::numeric_limits<std::int32_t>::min()},
      {"$000000041", 65},
      {"$100000000", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"0x-1", std::nullopt},
      {"$1G", std::nullopt},
      {"$41 ", std::nullopt},
      {"0b1", std::nullopt},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string("text '") + row.Text + "'");
    if (row.Value) {
      EXPECT_EQ(TextToInt32(row.Text), *row.Value);
    } else {
      EXPECT_EQ(MessageOf([&] { TextToInt32(row.Text); }),
                std::string("'") + row.Text + "' is not a valid integer value");
    }
  }
}

// Written with '.' as the separator; each row is also run with ',' by
// replacing it, so the syntax is checked under both.
TEST(TryTextToExtended, RealSyntaxUnderEitherSeparator) {
  struct TRow {
    const char* Text;
    std::optional<long double> Value;
  };
  const TRow rows[] = {
      {"5", 5.0L},
      {"5.", 5.0L},
      {".5", 0.5L},
      {".", 0.0L},
      {"+5", 5.0L},
      {"-5e-1", -0.5L},
      {"1E2", 100.0L},
      {"1e", 1.0L},
      {"1e+", 1.0L},
      {"1e-", 1.0L},
      {".e7", 0.0L},
      {" 2.5 ", 2.5L},
      {"   -.25e+1", -2.5L},
      {"1e0000000000000000003", 1000.0L},  // leading zeros keep the exponent below 500
      {"0e4999", 0.0L},
      {"1e-4999", 0.0L},  // too small for extended: silently zero
      {"1e500", 1e500L},
      {"e5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+e1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e5000", std::nullopt},
      {"1e-5000", std::nullopt},
      {"1e4999", std::nullopt},  // beyond the extended range
      {"\t1", std::nullopt},
      {"1\t", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e2.5", std::nullopt},
      {"++1", std::nullopt},
      {"1e--1", std::nullopt},
      {"5e 1", std::nullopt},
      // Eight bytes and more are decoded a word at a time.
      {"1234567.", 1234567.0L},
      {"-1234567.8", -1234567.8L},
      {".12345678", 0.12345678L},
      {"+0000012.34567890", 12.3456789L},
      {"-:2.34567", std::nullopt},
      {"12.:45678", std::nullopt},
      {"12.3456:8", std::nullopt},
      {"12.34567 ", 12.34567L},
      {"12.345678901234567", 12.345678901234567L},
  };
  for (const char separator : {'.', ','}) {
    for (const TRow& row : rows) {
      std::string text = row.Text;
      for (char& c : text) {
        if (c == '.') c = separator;
      }
      SCOPED_TRACE("text '" + text + "'");
      long double value = 12345.0L;
      ASSERT_EQ(TryTextToExtended(text, separator, value), row.Value.has_value());
      if (row.Value) {
        EXPECT_TRUE(SameExtended(value, *row.Value)) << static_cast<double>(value);
      }
    }
  }
  long double value = 0.0L;
  EXPECT_FALSE(TryTextToExtended("1,5", '.', value));
  EXPECT_FALSE(TryTextToExtended("1.5", ',', value));
  ASSERT_TRUE(TryTextToExtended("-0", '.', value));
  EXPECT_TRUE(std::signbit(value));
}

// TryTextToSingle answers false exactly where TextToSingle raises.
TEST(TextToSingle, RoundsTwiceAndReportsOverflowAndInvalidText) {
  struct TRow {
    const char* Text;
    float Value;
    const char* Message;  // nullptr: no error
  };
  const TRow rows[] = {
      {"1.2", 1.2f, nullptr},
      {"-0.3", -0.3f, nullptr},
      {"1e39", 0, "Floating point overflow"},
      {"-1e39", 0, "Floating point overflow"},
      {"1e500", 0, "Floating point overflow"},
      {"1e5000", 0, "'1e5000' is not a valid floating point value"},
      {"  1x ", 0, "'  1x ' is not a valid floating point value"},
      {"3.402823567797336616e38", FLT_MAX, nullptr},
      // Below the single halfway point, but rounded to extended it lands on it
      // and the tie then goes to infinity: the two roundings are wanted.
      {"3.40282356779733661637e38", 0, "Floating point overflow"},
      {"8e-46", std::numeric_limits<float>::denorm_min(), nullptr},
      {"7e-46", 0.0f, nullptr},
      {"1e-4999", 0.0f, nullptr},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string("text '") + row.Text + "'");
    float tried = -7.0f;
    const bool answered = TryTextToSingle(row.Text, '.', tried);
    if (row.Message == nullptr) {
      EXPECT_EQ(TextToSingle(row.Text, '.'), row.Value);
      EXPECT_TRUE(answered);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(tried), std::bit_cast<std::uint32_t>(row.Value));
    } else {
      EXPECT_EQ(MessageOf([&] { TextToSingle(row.Text, '.'); }), row.Message);
      EXPECT_FALSE(answered);
    }
  }
}

// Correctly rounded extended values, computed independently with exact
// rational arithmetic. Both routes must give them wherever they apply.
struct THardCase {
  const char* Text;
  std::optional<long double> Value;  // nullopt: beyond the extended range
  std::optional<bool> Fast;          // whether the fast route must take it
};
const THardCase kHardCases[] = {
    // Ties of the one multiplication: round half to even, up and down.
    {"3689348814741910327e1", 0x800000000000000ap+2L, true},
    {"3689348814741910329e1", 0x800000000000000ep+2L, true},
    {"5902958103587057e5", 0x80000000000002f2p+6L, true},
    {"15111572749e13", 0x800000008addd7c8p+14L, true},
    {"3e27", 0x9b18ab5df7180b6cp+28L, true},
    // The edge of the exact powers.
    {"1e27", 0xcecb8f27f4200f3ap+26L, true},
    {"1e28", 0x813f3978f8940984p+30L, false},
    {"3e28", 0xc1ded63574de0e46p+31L, false},
    {"1e-27", 0x9e74d1b791e07e48p-153L, true},
    {"1e-28", 0xfd87b5f28300ca0ep-157L, false},
    {"0.1", 0xcccccccccccccccdp-67L, true},
    {"1.2", 0x999999999999999ap-63L, true},
    {"-5e-1", -0x8000000000000000p-64L, true},
    // 19 digits fit the integer; 20 do not.
    {"9999999999999999999", 0x8ac7230489e7ffffp+0L, true},
    {"123456789012345678.9", 0xdb4da5d31879a773p-7L, true},
    {"12345678901234567890", 0xab54a98ceb1f0ad2p+0L, false},
    {"18446744073709551617", 0x8000000000000000p+1L, false},
    {"18446744073709551619", 0x8000000000000002p+1L, false},
    {"18446744073709551617.0000000000000000001", 0x8000000000000001p+1L, false},
    // Subnormal and smallest normal extended values.
    {"3.6e-4951", 0x1p-16445L, false},
    {"1.9e-4951", 0x1p-16445L, false},
    {"1.8e-4951", 0.0L, false},
    {"1e-4940", 0x663278e62p-16445L, false},
    {"3.3621031431120935063e-4932", 0x8000000000000000p-16445L, false},
    // Either side of the point where the largest extended rounds to infinity.
    {"1.1897314953572317650535e4932", 0xffffffffffffffffp+16320L, false},
    {"1.1897314953572317650536e4932", std::nullopt, false},
    {"1e500", 0xf9b2ff649b8695d7p+1597L, false},
    {"1e39", 0xbc143fa4e250eb31p+66L, false},
};

TEST(TextToExtendedRoutes, BothGiveTheCorrectlyRoundedValueOfHardCases) {
  for (const THardCase& row : kHardCases) {
    SCOPED_TRACE(std::string("text '") + row.Text + "'");
    detail::TDecimalText parts;
    ASSERT_TRUE(detail::ScanDecimalText(row.Text, '.', parts));
    long double slow = 0.0L;
    ASSERT_EQ(detail::SlowDecimalToExtended(parts, slow), row.Value.has_value());
    long double fast = 0.0L;
    const bool fastTaken = detail::TryFastTextToExtended(row.Text, '.', fast);
    if (row.Fast) {
      EXPECT_EQ(fastTaken, *row.Fast);
    }
    long double value = 0.0L;
    ASSERT_EQ(TryTextToExtended(row.Text, '.', value), row.Value.has_value());
    if (!row.Value) continue;
    EXPECT_TRUE(SameExtended(slow, *row.Value));
    if (fastTaken) {
      EXPECT_TRUE(SameExtended(fast, *row.Value));
    }
    EXPECT_TRUE(SameExtended(value, *row.Value));
  }
}

TEST(TextToExtendedRoutes, FastAgreesWithSlowOnManyCoordinateLikeTexts) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  for (int i = 0; i < 100000; ++i) {
    std::string text = next(2) ? "-" : "";
    const auto digits = static_cast<int>(1 + next(19));
    const auto point = static_cast<int>(next(static_cast<std::uint64_t>(digits) + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + next(10));
    }
    const bool withExponent = next(3) == 0;
    if (withExponent) {
      text += 'e';
      text += std::to_string(static_cast<int>(next(81)) - 40);
    }
    SCOPED_TRACE("text '" + text + "'");
    detail::TDecimalText parts;
    ASSERT_TRUE(detail::ScanDecimalText(text, '.', parts));
    long double fast = 0.0L;
    long double slow = 0.0L;
    ASSERT_TRUE(detail::SlowDecimalToExtended(parts, slow));
    const bool fastTaken = detail::TryFastTextToExtended(text, '.', fast);
    // Every plain coordinate of up to 19 digits must take the fast route.
    if (!withExponent) {
      ASSERT_TRUE(fastTaken);
    }
    if (fastTaken) {
      ASSERT_TRUE(SameExtended(fast, slow));
    }
    float single = 0.0f;
    if (detail::TryFastTextToSingle(text, '.', single)) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(single), std::bit_cast<std::uint32_t>(ToSingle(slow)));
    }
  }
}

// The single shortcut works in double precision; near a point halfway
// between two singles it must still give the single of the extended value.
TEST(TextToSingleRoutes, NearHalfwayPointsOfSinglesFollowTheExtendedValue) {
  struct TRow {
    const char* Text;
    std::optional<float> Value;  // where a plain literal states it
  };
  const TRow rows[] = {
      {"16777217", 16777216.0f},  // exactly halfway: to even
      {"16777219", 16777220.0f},
      {"16777217.00000001", 16777218.0f},
      {"-16777217.00000001", -16777218.0f},
      // Below, the product with a rounded reciprocal lands on the halfway
      // point or one unit past it, on the other side from the exact value.
      {"5011377879782231e-21", std::nullopt},
      {"6017811037600040e-17", std::nullopt},
      {"6724375225530821e-21", std::nullopt},
      {"790495931823898e-21", std::nullopt},
      {"6921103922650218e-18", std::nullopt},
      {"2461268100887537e-17", std::nullopt},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Text);
    detail::TDecimalText parts;
    ASSERT_TRUE(detail::ScanDecimalText(row.Text, '.', parts));
    long double exact = 0.0L;
    ASSERT_TRUE(detail::SlowDecimalToExtended(parts, exact));
    const float expected = ToSingle(exact);
    if (row.Value) {
      EXPECT_EQ(expected, *row.Value);
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(TextToSingle(row.Text, '.')), std::bit_cast<std::uint32_t>(expected));
    float single = 0.0f;
    if (detail::TryFastTextToSingle(row.Text, '.', single)) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(single), std::bit_cast<std::uint32_t>(expected));
    }
  }
  // Many more such texts: the 16-digit integers next to m * 10^k for points
  // m halfway between two singles.
  std::uint64_t state = 12345;
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  for (int i = 0; i < 50000; ++i) {
    const int k = static_cast<int>(1 + next(22));
    const auto significand = static_cast<long double>((1u << 24) + 2 * next(1u << 23) + 1);  // odd: a halfway point
    const long double halfway = std::ldexp(significand, static_cast<int>(next(60)) - 60);
    const long double scaled = halfway * std::pow(10.0L, static_cast<long double>(k));
    if (!(scaled >= 1.0L && scaled < 9.0e15L)) continue;
    const auto integer = static_cast<std::int64_t>(std::llround(scaled)) + static_cast<std::int64_t>(next(3)) - 1;
    const std::string text = std::to_string(integer) + "e-" + std::to_string(k);
    SCOPED_TRACE(text);
    detail::TDecimalText parts;
    ASSERT_TRUE(detail::ScanDecimalText(text, '.', parts));
    long double exact = 0.0L;
    ASSERT_TRUE(detail::SlowDecimalToExtended(parts, exact));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(TextToSingle(text, '.')), std::bit_cast<std::uint32_t>(ToSingle(exact)));
  }
}

// The wide route loads 16 bytes past the sign: the bytes after the text must
// not count, a text too near the readable end must be left to the other
// routes, and whatever it takes must be the single of the extended value.
TEST(TextToSingleRoutes, WideRouteIgnoresTheBytesAfterTheTextAndMatchesTheExactValue) {
  struct TRow {
    const char* Text;
    bool Wide;  // whether the wide route must take it, with 16 bytes readable (and compiled in)
  };
  // Without the wide route compiled in, it declines everything.
  constexpr bool kWideBuilt = VANTREL_SIMD_SSE2 != 0;
  const TRow rows[] = {
      {"-123.728884", true},  {"5", true},        {"+5.", true},     {".5", true},
      {"-.25", true},         {"007.5", true},    {"123456789012345", true},
      {"12345678901234.5", false},  // 16 digits
      {"1.2.3", false},       {"1e5", false},     {"1 ", false},     {" 1", false},
      {"+-1", false},         {"0.000", false},   {"-0", false},     {".", false},
      {"", false},            {"-", false},       {"1:5", false},    {"1,5", false},
  };
  for (const char after : {'7', '.', ' ', '\0'}) {
    for (const TRow& row : rows) {
      SCOPED_TRACE(std::string("text '") + row.Text + "' followed by '" + after + "'");
      std::string buffer = std::string(row.Text) + std::string(20, after);
      const std::string_view text(buffer.data(), std::strlen(row.Text));
      const char* const end = buffer.data() + buffer.size();
      float wide = 0.0f;
      EXPECT_EQ(detail::TryWideTextToSingle(text, '.', end, wide), row.Wide && kWideBuilt);
      long double exact = 0.0L;
      if (!TryTextToExtended(text, '.', exact)) {
        EXPECT_FALSE(row.Wide);
        continue;
      }
      const auto expected = std::bit_cast<std::uint32_t>(ToSingle(exact));
      if (row.Wide && kWideBuilt) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(wide), expected);
      }
      EXPECT_EQ(std::bit_cast<std::uint32_t>(TextToSingleInBuffer(text, '.', end)), expected);
      // Fewer than 16 readable bytes: declined, and still the same value.
      EXPECT_FALSE(detail::TryWideTextToSingle(text, '.', text.data() + 15, wide));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(TextToSingleInBuffer(text, '.', text.data() + text.size())), expected);
    }
  }
  const std::string comma = "-12,5";
  EXPECT_EQ(TextToSingleInBuffer(comma, ',', comma.data() + comma.size() + 0), -12.5f);
  EXPECT_EQ(MessageOf([] {
              const std::string text = "12.5xxxxxxxxxxxxxxxx";
              TextToSingleInBuffer(std::string_view(text).substr(0, 4), ',', text.data() + text.size());
            }),
            "'12.5' is not a valid floating point value");

  // Many coordinate-like texts, with digits after them in the buffer.
  std::uint64_t state = 777;
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text = next(3) == 0 ? "" : next(2) ? "-" : "+";
    const auto digits = static_cast<int>(1 + next(15));
    const auto point = static_cast<int>(next(static_cast<std::uint64_t>(digits) + 2));  // digits + 1: none
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + next(10));
    }
    if (point == digits) text += '.';
    const std::string buffer = text + "98765432109876543";
    SCOPED_TRACE("text '" + text + "'");
    long double exact = 0.0L;
    ASSERT_TRUE(TryTextToExtended(text, '.', exact));
    const std::string_view view(buffer.data(), text.size());
    ASSERT_EQ(std::bit_cast<std::uint32_t>(TextToSingleInBuffer(view, '.', buffer.data() + buffer.size())),
              std::bit_cast<std::uint32_t>(ToSingle(exact)));
  }
}

TEST(TextToExtendedRoutes, LongRunsOfZerosKeepTheScale) {
  const std::string zeros(5000, '0');
  struct TRow {
    std::string Long;
    const char* Short;  // the same number, written briefly
  };
  const TRow rows[] = {
      {"0." + zeros + "1e4999", "0.01"},
      {"1" + zeros + "e-4999", "10"},
      {zeros + "25" + zeros + "e-4999", "250"},
      {"-" + zeros + "." + zeros + "7e4990", "-7e-11"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Short);
    long double value = 0.0L;
    long double expected = 0.0L;
    ASSERT_TRUE(TryTextToExtended(row.Short, '.', expected));
    ASSERT_TRUE(TryTextToExtended(row.Long, '.', value));
    EXPECT_TRUE(SameExtended(value, expected));
    detail::TDecimalText parts;
    ASSERT_TRUE(detail::ScanDecimalText(row.Long, '.', parts));
    long double slow = 0.0L;
    ASSERT_TRUE(detail::SlowDecimalToExtended(parts, slow));
    EXPECT_TRUE(SameExtended(slow, expected));
  }
}

#if defined(__x86_64__) || defined(__i386__)
// A library that leaves the x87 unit at double precision must not make the
// fast route round to 53 bits.
TEST(TextToExtendedRoutes, StaysExactWhenTheX87UnitRunsAtDoublePrecision) {
  std::uint16_t saved = 0;
  __asm__ volatile("fnstcw %0" : "=m"(saved));
  const std::uint16_t doublePrecision = static_cast<std::uint16_t>((saved & ~0x0300u) | 0x0200u);
  __asm__ volatile("fldcw %0" : : "m"(doublePrecision));
  long double value = 0.0L;
  const bool ok = TryTextToExtended("0.1", '.', value);
  __asm__ volatile("fldcw %0" : : "m"(saved));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(SameExtended(value, 0xcccccccccccccccdp-67L));
}
#endif

}  // namespace
}  // namespace vantrel
