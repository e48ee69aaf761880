#pragma once
// The route for the common coordinate behind TextToSingleInBuffer, kept inline
// so the reader's line loop runs it without a call per number, and what it
// shares with the double shortcut of NumberText.cpp. Not for use elsewhere;
// tests reach the route through detail::TryWideTextToSingle.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Simd.h"

namespace vantrel::detail {

inline constexpr int kMaxDoublePower = 22;  // 10^22 = 2^22 * 5^22, and 5^22 < 2^53

// 10^k exactly, and 10^-k rounded to nearest, k = 0..22; the second row
// negated, since a*(-b) = -(a*b) in round-to-nearest and so the sign costs no
// branch. Rows of 32 entries, the rest 0, so that finding a row is a shift.
inline constexpr auto kDoubleScales = [] {
  struct { double Powers[2][32], Reciprocals[2][32]; } table{};
  double p = 1.0;
  for (int k = 0; k <= kMaxDoublePower; ++k, p *= 10.0) {
    table.Powers[0][k] = p;
    table.Powers[1][k] = -p;
    table.Reciprocals[0][k] = 1.0 / p;
    table.Reciprocals[1][k] = -1.0 / p;
  }
  return table;
}();

// The single nearest to x, read off a double within a few units in its last
// place of x. That is also the single nearest to the extended value of x
// unless a point halfway between two singles lies that close: the 29 bits
// below a single's significand then read nearly one half, and false leaves
// the text to the exact route.
[[gnu::always_inline]] inline bool SingleOffHalfway(double approximate, float& value) {
  const std::uint64_t below = std::bit_cast<std::uint64_t>(approximate) & 0x1FFFFFFFu;
  if (below - (0x10000000u - 16) <= 32) return false;  // within 16 units of a halfway point
  value = static_cast<float>(approximate);
  return true;
}

// Row k: the first k bytes set.
alignas(16) inline constexpr auto kFirstBytes = [] {
  std::array<std::array<std::uint8_t, 16>, 17> rows{};
  for (std::size_t k = 0; k <= 16; ++k) {
    for (std::size_t i = 0; i < k; ++i) rows[k][i] = 0xFF;
  }
  return rows;
}();

// The common coordinate, "-123.456789": a sign, then at most 15 digits and
// separators, read as 16 bytes at once. The integer digits move up one byte
// over the separator, so the digits stand in bytes 1..15 whatever their
// split, and the whole window as a 16-digit integer W (< 10^15, exact as a
// double) gives value = W * 10^(d - 15), d being the separator's place (the
// digit count when there is none). The double shortcut then applies as in
// ShortToSingle (NumberText.cpp). Declines everything else, and a separator that could be
// taken for the blank the strict scan skips.
[[gnu::always_inline]] inline bool WideTextToSingle(std::string_view text, char decimalSeparator,
                                                    const char* readableEnd, float& value) {
#if VANTREL_SIMD_SSE2
  if (text.empty() || decimalSeparator == ' ') return false;
  const char* p = text.data();
  const bool negative = *p == '-';
  const std::size_t signs = static_cast<std::size_t>((*p == '-') | (*p == '+'));
  p += signs;
  const std::size_t size = text.size() - signs;
  if (size == 0 || size > 15 || readableEnd - p < 16) return false;

  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);  // unsigned <= 9
  const unsigned inText = (1u << size) - 1;
  const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit)) & inText;
  // A separator that is also a digit reads as a digit, as in the strict scan.
  const unsigned separators =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(decimalSeparator)))) & inText &
      ~digits;
  if ((digits | separators) != inText || (separators & (separators - 1)) != 0) return false;
  const int point = separators != 0 ? std::countr_zero(separators) : static_cast<int>(size);

  const auto firstBytes = [](std::size_t count) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes[count].data()));
  };
  const __m128i upToPoint = firstBytes(static_cast<std::size_t>(point) + 1);
  const __m128i inDigits = firstBytes(size);
  const __m128i window = _mm_or_si128(_mm_and_si128(upToPoint, _mm_slli_si128(values, 1)),
                                      _mm_andnot_si128(upToPoint, _mm_and_si128(values, inDigits)));
  // Digits to pairs, fours and eights by multiply-adds; the two eights join in
  // double, exactly, since the whole is below 10^15.
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(window, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                                      _mm_srli_epi16(window, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32((1 << 16) | 100));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32((1 << 16) | 10000));
  const __m128d halves = _mm_cvtepi32_pd(eights);
  const double whole =
      _mm_cvtsd_f64(_mm_add_sd(_mm_mul_sd(halves, _mm_set_sd(1e8)), _mm_unpackhi_pd(halves, halves)));
  if (whole == 0.0) return false;  // the sign of zero is the exact route's

  return SingleOffHalfway(whole * kDoubleScales.Reciprocals[negative][15 - point], value);
#else
  (void)text;
  (void)decimalSeparator;
  (void)readableEnd;
  (void)value;
  return false;
#endif
}

}  // namespace vantrel::detail
