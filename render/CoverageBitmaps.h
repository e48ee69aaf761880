#pragma once
// Which pixels of a drawing the front-to-back painter has written, at four
// grains: a bit per pixel; per sub-band of 8 rows, a bit per column written
// in all its rows; per cell (16 columns of one sub-band) and per block (64
// columns by up to 64 rows), a bit when all of it is written. The coarse
// grains let a hidden disc be found without visiting its pixels.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/PaintBuffers.h"

namespace vantrel {

// Calls visit(word, mask) for each word that bits [c0, c1) touch, c0 < c1,
// with the mask of those bits in it, while visit returns true.
template <typename Visit>
bool ForWords(std::int32_t c0, std::int32_t c1, Visit visit) {
  const std::int32_t w0 = c0 >> 6, w1 = (c1 - 1) >> 6;
  const std::uint64_t first = ~0ull << (c0 & 63), last = ~0ull >> (63 - ((c1 - 1) & 63));
  if (w0 == w1) return visit(w0, first & last);
  if (!visit(w0, first)) return false;
  for (std::int32_t w = w0 + 1; w < w1; ++w) {
    if (!visit(w, ~0ull)) return false;
  }
  return visit(w1, last);
}

// Rows of bits held in one of the buffers. Rows of pixels and sub-bands are
// whole cache lines, so tasks painting different rows share none; rows of
// cells and blocks, a word or so each, are packed a band to a run of whole
// lines: every hidden-disc test reads them, and a line that another band's
// task writes would be taken from this one's cache at each write. Bits past
// a row's last column are set, so a partial word at the right edge fills up
// with its real columns alone.
struct TBitRows {
  std::uint64_t* Bits = nullptr;
  std::size_t WordsPerRow = 0;  // words a row's columns take
  std::size_t Stride = 0;       // words from one row to the next

  static constexpr std::size_t kLineWords = 8;
  static std::size_t StrideFor(std::size_t words) { return (words + kLineWords - 1) / kLineWords * kLineWords; }
  // The stride for rows that come 2^rowShift to a band, which then start on a line.
  static std::size_t BandStrideFor(std::size_t words, std::int32_t rowShift) {
    const std::size_t unit = kLineWords >> std::min(rowShift, 3);
    return (words + unit - 1) / unit * unit;
  }

  std::uint64_t* Row(std::int32_t y) const { return Bits + static_cast<std::size_t>(y) * Stride; }

  // Rows [r0, r1) of a bitmap `columns` wide, cleared.
  void Clear(std::int32_t r0, std::int32_t r1, std::int64_t columns) const;

  // Are all bits of columns [c0, c1) in rows r0 .. r1 set?
  bool AllSet(std::int32_t c0, std::int32_t c1, std::int32_t r0, std::int32_t r1) const {
    // Discs up to 65 pixels wide touch one or two words of a row: the masks
    // are then built once for all rows.
    const std::int32_t w0 = c0 >> 6, w1 = (c1 - 1) >> 6;
    const std::uint64_t first = ~0ull << (c0 & 63), last = ~0ull >> (63 - ((c1 - 1) & 63));
    if (w0 == w1) {
      const std::uint64_t mask = first & last;
      if (r1 - r0 <= 1) return (Row(r0)[w0] & Row(r1)[w0] & mask) == mask;  // no branch to mispredict
      for (std::int32_t r = r0; r <= r1; ++r) {
        if ((Row(r)[w0] & mask) != mask) return false;
      }
      return true;
    }
    if (w1 == w0 + 1) {
      for (std::int32_t r = r0; r <= r1; ++r) {
        const std::uint64_t* row = Row(r);
        if ((row[w0] & first) != first || (row[w1] & last) != last) return false;
      }
      return true;
    }
    for (std::int32_t r = r0; r <= r1; ++r) {
      const std::uint64_t* row = Row(r);
      if (!ForWords(c0, c1, [&](std::int32_t w, std::uint64_t mask) { return (row[w] & mask) == mask; })) {
        return false;
      }
    }
    return true;
  }
};

// The coverage bitmaps of the whole drawing, cut into bands of 2^bandShift
// rows, in the buffers' storage (grown, not cleared: each band clears its
// own rows). Blocks are 2^BlockShift rows, never taller than a band, so no
// block or sub-band spans two bands.
struct TCoverage {
  TCoverage(TPaintBuffers& buffers, std::int32_t width, std::int32_t height, std::int32_t bandShift);

  std::int32_t Width, Height, BlockShift;
  std::int32_t SubBandCount;
  std::int64_t BlockColumns, CellColumns;
  TBitRows Pixels, SubBands, Cells, Blocks;
};

}  // namespace vantrel
