#pragma once
// The bytes a line is made of: what counts as blank, trimming, the field
// grammar and the short-line scan. Shared by the line reader
// (molecule/LineReader.h), the long-line splitter (molecule/LongLine.cpp) and
// the reader's own SplitFields, so that every route splits a line alike.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/Simd.h"

namespace vantrel::detail {

inline constexpr char kCtrlZ = 26;

inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

inline std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The first byte of [p, end) that is a separator (bytes 0..32) when separator
// is true, or that is not one when it is false; end when there is none. Long
// lines of padded columns ("%16.8f" and the like) are mostly such runs, so it
// looks at 16 bytes at a time where it can.
[[gnu::always_inline]] inline const char* EndOfRun(const char* p, const char* end, bool separator) {
#if VANTREL_SIMD_SSE2
  const __m128i blank = _mm_set1_epi8(32);
  const unsigned flip = separator ? 0u : 0xFFFFu;
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto separators = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, blank), bytes)));
    if (const unsigned found = separators ^ flip) return p + std::countr_zero(found);
  }
#endif
  while (p < end && IsBlankOrControl(*p) != separator) ++p;
  return p;
}

// Calls emit(field, transient) for each field of an already trimmed line and
// returns the field count (saturated). A transient field lives in `unescaped`
// and is overwritten by the next quoted field with doubled quotes; every other
// field is a view into line.
template <class TEmit>
[[gnu::always_inline]] inline std::int32_t ScanFields(std::string_view line, std::string& unescaped, TEmit&& emit) {
  if (const void* nul = std::memchr(line.data(), 0, line.size())) {
    line = line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
  }
  const char* p = line.data();
  const char* const end = p + line.size();
  std::int32_t count = 0;
  while (true) {
    p = EndOfRun(p, end, false);
    if (p == end) break;
    if (*p == '"') {
      const char* const start = ++p;
      const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      if (quote == nullptr) {
        emit(std::string_view(start, static_cast<std::size_t>(end - start)), false);
        p = end;
      } else if (quote + 1 == end || quote[1] != '"') {
        emit(std::string_view(start, static_cast<std::size_t>(quote - start)), false);
        p = quote + 1;
      } else {
        // Doubled quotes: the field differs from the bytes, so build it.
        unescaped.assign(start, quote + 1);
        p = quote + 2;
        while (true) {
          quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
          if (quote == nullptr) {
            unescaped.append(p, end);
            p = end;
            break;
          }
          if (quote + 1 < end && quote[1] == '"') {
            unescaped.append(p, quote + 1);
            p = quote + 2;
            continue;
          }
          unescaped.append(p, quote);
          p = quote + 1;
          break;
        }
        emit(std::string_view(unescaped), true);
      }
    } else {
      const char* const start = p;
      p = EndOfRun(p, end, true);
      emit(std::string_view(start, static_cast<std::size_t>(p - start)), false);
    }
    if (count < std::numeric_limits<std::int32_t>::max()) ++count;
  }
  return count;
}

// The common line, short and free of quotes, CRs and NULs, is found and split
// in one pass without a branch per byte: a bit per byte marks the separators
// (bytes 0..32) and the line feed, so trimming and fields are bit operations.
// Looks at most 64 bytes from p and never loads at or past end. True when a
// line feed was found: length is the line's size before it and inField marks
// the field bytes. False when the line is longer, ends the buffer, or its
// trimmed part holds a quote, a CR or a NUL: the general route takes it then.
// Inlined into the line loops, where its masks stay in registers.
[[gnu::always_inline]] inline bool ScanShortLine(const char* p, const char* end, std::size_t& length,
                                                 std::uint64_t& inField) {
#if VANTREL_SIMD_SSE2
  // Most lines end within 48 bytes; looking at all three chunks before asking
  // where the line feed is costs less than a mispredicted branch per line.
  const auto chunkMasks = [p](std::size_t at, std::uint64_t& separators, std::uint64_t& special,
                              std::uint64_t& feeds) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i isSeparator = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(32)), bytes);  // unsigned <= 32
    const __m128i isSpecial =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                     _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    const auto mask = [at](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << at;
    };
    separators |= mask(isSeparator);
    special |= mask(isSpecial);
    feeds |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  };
  if (end - p < 48) return false;
  std::uint64_t separators = 0;
  std::uint64_t special = 0;
  std::uint64_t feeds = 0;
  chunkMasks(0, separators, special, feeds);
  chunkMasks(16, separators, special, feeds);
  chunkMasks(32, separators, special, feeds);
  if (feeds == 0) {
    if (end - p < 64) return false;
    chunkMasks(48, separators, special, feeds);
    if (feeds == 0) return false;
  }
  length = static_cast<std::size_t>(std::countr_zero(feeds));  // < 64
  inField = ~separators & ((std::uint64_t{1} << length) - 1);
  if (inField == 0) return true;
  // Only the trimmed part counts: a CR or NUL before or after it is trimmed away.
  const int first = std::countr_zero(inField);
  const int last = 63 - std::countl_zero(inField);
  const std::uint64_t trimmed = (~std::uint64_t{0} >> (63 - last)) & (~std::uint64_t{0} << first);
  return (special & trimmed) == 0;
#else
  (void)p;
  (void)end;
  (void)length;
  (void)inField;
  return false;
#endif
}

// One field of the digits 0..9 only: a count line's, "007" but not "+3" or "3.0".
inline bool IsCountField(std::string_view field) {
  return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace vantrel::detail
