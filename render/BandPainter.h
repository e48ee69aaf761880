#pragma once
// One band of rows of the drawing painted nearest disc first: a pixel once
// written is final, exactly as if the farther discs had been painted before
// it. The band's task owns its rows of the pixels and of the coverage
// bitmaps, so bands side by side share nothing they write.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Parallel.h"
#include "render/CoverageBitmaps.h"
#include "render/PaintBuffers.h"
#include "render/RasterSurface.h"

namespace vantrel {

// Discs up to this side have their rows tabulated once per size; larger ones
// work out just the rows they paint on the drawing.
inline constexpr std::int32_t kMaxTabulatedSide = 4096;
// Bands are cut so that there are about one and a half per thread (the
// middle of a molecule takes longer than its edges, and each band a disc
// reaches visits it again), but no thinner than a sixteenth of a disc.
inline constexpr std::int32_t kMaxReach = 16;

// The power of two of rows per band that makes one band of the whole height.
inline std::int32_t OneBandShift(std::int32_t height) {
  return std::max(3, static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(std::max(height, 1) - 1))));
}

// The power of two of rows per band for discs of side pixels on a drawing
// height rows tall: bandRows rounded up when above 0, else chosen for threads
// (one band without them).
inline std::int32_t BandShiftFor(std::int32_t side, std::int32_t height, const TParallel* threads,
                                 std::int32_t bandRows) {
  if (bandRows > 0) {
    return std::max(3, static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(bandRows - 1))));
  }
  if (threads == nullptr) return OneBandShift(height);
  std::int32_t shift = 3;
  while (shift < 30 && static_cast<std::int64_t>(side) - 1 > (std::int64_t{kMaxReach} << shift)) ++shift;
  const std::int64_t most = threads->Threads() + threads->Threads() / 2;
  while (shift < 30 && ((static_cast<std::int64_t>(height) - 1) >> shift) + 1 > most) ++shift;
  return shift;
}

// n copies of v from p on, four to a store; the last four may overlap.
inline void FillPixels(TPixel* p, std::int64_t n, TPixel v) {
  if (n < 4) {
    for (std::int64_t i = 0; i < n; ++i) p[i] = v;
    return;
  }
  const TPixel quad[4] = {v, v, v, v};
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(p + i, quad, sizeof quad);
  if (i < n) std::memcpy(p + n - 4, quad, sizeof quad);
}

// Pixels [a, b) of a disc row whose fill lies in [innerFrom, innerTo): outline,
// fill, outline, each part possibly empty.
inline void PaintRun(TPixel* row, std::int64_t a, std::int64_t b, std::int64_t innerFrom, std::int64_t innerTo,
                     TPixel fill) {
  const std::int64_t fillFrom = std::clamp(innerFrom, a, b), fillTo = std::clamp(innerTo, fillFrom, b);
  // Outline pieces are a pixel or two except at the disc's top and bottom.
  for (std::int64_t x = a; x < fillFrom; ++x) row[x] = kBlackPixel;
  FillPixels(row + fillFrom, fillTo - fillFrom, fill);
  for (std::int64_t x = fillTo; x < b; ++x) row[x] = kBlackPixel;
}

// The rows of a disc: from a table, or worked out one at a time for a disc
// too large to tabulate.
class TDiscShape {
 public:
  TDiscShape(std::int32_t side, const TDiscRow* table) : side_(side), table_(table) {}
  std::int64_t Side() const { return side_; }
  TDiscRow Row(std::int64_t row) const {
    if (table_ != nullptr) return table_[row];
    const TEllipseRow r = EllipseRow(side_, side_, row);
    return {static_cast<std::int32_t>(r.Begin), static_cast<std::int32_t>(r.InnerBegin),
            static_cast<std::int32_t>(r.InnerEnd), static_cast<std::int32_t>(r.End)};
  }

 private:
  std::int32_t side_;
  const TDiscRow* table_;
};

// The rows of discs of side pixels, tabulated in buffers when small enough.
inline TDiscShape DiscShapeFor(std::int32_t side, TPaintBuffers& buffers) {
  if (side <= kMaxTabulatedSide && buffers.RowsSide != side) {
    buffers.Rows.clear();
    for (const TEllipseRow& r : EllipseRows(side, side)) {
      buffers.Rows.push_back({static_cast<std::int32_t>(r.Begin), static_cast<std::int32_t>(r.InnerBegin),
                              static_cast<std::int32_t>(r.InnerEnd), static_cast<std::int32_t>(r.End)});
    }
    buffers.RowsSide = side;
  }
  return TDiscShape(side, side <= kMaxTabulatedSide ? buffers.Rows.data() : nullptr);
}

// Paints discs nearest first into rows [rowBegin, rowEnd) of the drawing. A
// pixel once written is final, exactly as if the farther discs had been
// painted before it. Coverage is kept at four grains: a bit per pixel says
// which are written; per sub-band of 8 rows, a bit per column written in all
// its rows; per cell and per block, a bit when all of it is. A disc whose box
// lies under full blocks or cells is skipped without visiting its rows (the
// blocks decide at once for most hidden discs, the cells for those near
// uncovered ground), and a covered sub-band of a visible disc is skipped the
// same way.
class TBandPainter {
 public:
  TBandPainter(TPixel* pixels, const TCoverage& coverage, const TDiscShape& shape, std::int32_t rowBegin,
               std::int32_t rowEnd)
      : pixels_(pixels),
        c_(coverage),
        shape_(shape),
        side_(shape.Side()),
        rowBegin_(rowBegin),
        rowEnd_(rowEnd),
        fresh_(c_.Pixels.WordsPerRow + 1) {
    const std::int32_t subFrom = rowBegin >> 3, subTo = ((rowEnd - 1) >> 3) + 1;
    const std::int32_t blockFrom = rowBegin >> c_.BlockShift, blockTo = ((rowEnd - 1) >> c_.BlockShift) + 1;
    c_.Pixels.Clear(rowBegin, rowEnd, c_.Width);
    c_.SubBands.Clear(subFrom, subTo, c_.Width);
    c_.Cells.Clear(subFrom, subTo, c_.CellColumns);
    c_.Blocks.Clear(blockFrom, blockTo, c_.BlockColumns);
    blocks_ = c_.BlockColumns * (blockTo - blockFrom);
  }

  bool Done() const { return fullBlocks_ == blocks_; }

  // The test that decides most discs of this band, as a value the caller
  // keeps in registers. Boxes of kept discs meet the drawing and end within
  // 32 bits, so their edges and the band's rows fit 32 bits.
  struct THiddenTest {
    TBitRows Blocks, Cells;
    std::int32_t BlockShift;
    std::int32_t Side, Width, RowBegin, RowEnd;

    // Whether the disc whose box starts at (left, top) cannot show: it
    // misses the band's rows, or full blocks or cells cover its box.
    bool operator()(std::int32_t left, std::int32_t top) const {
      const std::int32_t bottom = top + Side;
      if (top >= RowEnd || bottom <= RowBegin) return true;
      const std::int32_t y0 = std::max(top, RowBegin), y1 = std::min(bottom, RowEnd) - 1;
      const std::int32_t x0 = std::max(left, 0), x1 = std::min(left + Side, Width) - 1;
      // A drawing up to 1024 pixels wide has one word per row of blocks and
      // of cells: one mask serves every row.
      if (Cells.WordsPerRow == 1) {
        return AllRowsSet(Blocks, Bits(x0 >> 6, x1 >> 6), y0 >> BlockShift, y1 >> BlockShift) ||
               AllRowsSet(Cells, Bits(x0 >> 4, x1 >> 4), y0 >> 3, y1 >> 3);
      }
      return Blocks.AllSet(x0 >> 6, (x1 >> 6) + 1, y0 >> BlockShift, y1 >> BlockShift) ||
             Cells.AllSet(x0 >> 4, (x1 >> 4) + 1, y0 >> 3, y1 >> 3);
    }

    // Whether every disc whose box starts in [left0, left1] x [top0, top1]
    // cannot show, as one test over the box that holds them all.
    bool AllHidden(std::int64_t left0, std::int64_t left1, std::int64_t top0, std::int64_t top1) const {
      const std::int64_t y0 = std::max<std::int64_t>(top0, RowBegin),
                         y1 = std::min<std::int64_t>(top1 + Side, RowEnd) - 1;
      const std::int64_t x0 = std::max<std::int64_t>(left0, 0), x1 = std::min<std::int64_t>(left1 + Side, Width) - 1;
      if (y0 > y1 || x0 > x1) return true;
      const auto c0 = static_cast<std::int32_t>(x0), c1 = static_cast<std::int32_t>(x1);
      const auto r0 = static_cast<std::int32_t>(y0), r1 = static_cast<std::int32_t>(y1);
      return Blocks.AllSet(c0 >> 6, (c1 >> 6) + 1, r0 >> BlockShift, r1 >> BlockShift) ||
             Cells.AllSet(c0 >> 4, (c1 >> 4) + 1, r0 >> 3, r1 >> 3);
    }

    // Bits a .. b of a word, a <= b < 64.
    static std::uint64_t Bits(std::int32_t a, std::int32_t b) { return (~0ull << a) & (~0ull >> (63 - b)); }
    // Rows r0 .. r1 of one-word rows hold all of mask.
    static bool AllRowsSet(const TBitRows& rows, std::uint64_t mask, std::int32_t r0, std::int32_t r1) {
      for (std::int32_t r = r0; r <= r1; ++r) {
        if ((*rows.Row(r) & mask) != mask) return false;
      }
      return true;
    }
  };
  THiddenTest HiddenTest() const {
    return {c_.Blocks, c_.Cells, c_.BlockShift, static_cast<std::int32_t>(side_), c_.Width, rowBegin_, rowEnd_};
  }

  // Paints the disc whose box starts at (left, top) under what is painted
  // already, after Hidden said it may show. fillOf() gives the disc's fill,
  // asked for only when a pixel shows.
  template <typename FillOf>
  [[gnu::noinline]] void Paint(std::int64_t left, std::int64_t top, FillOf fillOf) {
    const auto y0 = static_cast<std::int32_t>(std::max<std::int64_t>(top, rowBegin_));
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(top + side_, rowEnd_));
    const std::int64_t centre = (side_ - 1) / 2;
    TPixel fill = 0;
    bool haveFill = false;
    TWritten written{rowEnd_, -1, static_cast<std::int32_t>(c_.Pixels.WordsPerRow), -1};
    for (std::int32_t s = y0 >> 3; s <= (y1 - 1) >> 3; ++s) {
      const std::int32_t from = std::max(s * 8, y0), to = std::min(s * 8 + 8, y1);
      // Rows are centred and shrink away from the middle: the one nearest it
      // is the widest of the disc's rows in this sub-band.
      const TDiscRow widest = shape_.Row(std::clamp<std::int64_t>(centre, from - top, to - 1 - top));
      const auto wx0 = static_cast<std::int32_t>(std::max<std::int64_t>(left + widest.Begin, 0));
      const auto wx1 = static_cast<std::int32_t>(std::min<std::int64_t>(left + widest.End, c_.Width));
      if (wx0 >= wx1 || c_.SubBands.AllSet(wx0, wx1, s, s)) continue;
      for (std::int32_t y = from; y < to; ++y) {
        const TDiscRow r = shape_.Row(y - top);
        const auto rx0 = static_cast<std::int32_t>(std::max<std::int64_t>(left + r.Begin, 0));
        const auto rx1 = static_cast<std::int32_t>(std::min<std::int64_t>(left + r.End, c_.Width));
        if (rx0 >= rx1) continue;
        const TClaim claim = ClaimRow(y, rx0, rx1);
        if (!claim.Any) continue;
        written.Add(y, rx0 >> 6, (rx1 - 1) >> 6);
        if (!haveFill) {
          fill = fillOf();
          haveFill = true;
        }
        TPixel* row = pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(c_.Width);
        const std::int64_t innerFrom = left + r.InnerBegin, innerTo = left + r.InnerEnd;
        // Nearer discs cover most rows either not at all or wholly.
        if (claim.Whole) {
          PaintRun(row, rx0, rx1, innerFrom, innerTo, fill);
        } else {
          PaintFreshRuns(row, rx0 >> 6, ((rx1 - 1) >> 6) - (rx0 >> 6), innerFrom, innerTo, fill);
        }
      }
    }
    if (written.Bottom >= 0) UpdateCoarse(written.Left, written.Right, written.Top, written.Bottom);
  }

 private:
  // The rows and words a disc wrote to.
  struct TWritten {
    std::int32_t Top, Bottom, Left, Right;
    void Add(std::int32_t y, std::int32_t w0, std::int32_t w1) {
      Top = std::min(Top, y);
      Bottom = y;
      Left = std::min(Left, w0);
      Right = std::max(Right, w1);
    }
  };

  // Which of pixels [rx0, rx1) of row y were not yet written: marks them
  // written, and leaves them in fresh_, a word per word of the row from rx0's.
  struct TClaim {
    bool Any, Whole;
  };
  TClaim ClaimRow(std::int32_t y, std::int32_t rx0, std::int32_t rx1) {
    std::uint64_t* cover = c_.Pixels.Row(y);
    const std::int32_t w0 = rx0 >> 6;
    std::uint64_t* fresh = fresh_.data();
    std::uint64_t any = 0;
    bool whole = true;
    ForWords(rx0, rx1, [&](std::int32_t w, std::uint64_t mask) {
      const std::uint64_t f = mask & ~cover[w];
      fresh[w - w0] = f;
      cover[w] |= f;
      any |= f;
      whole &= f == mask;
      return true;
    });
    return {any != 0, whole};
  }

  // Paints the pixels fresh_ marks in words w0 .. w0 + last of a row. They
  // come in runs, which may cross words.
  void PaintFreshRuns(TPixel* row, std::int32_t w0, std::int32_t last, std::int64_t innerFrom, std::int64_t innerTo,
                      TPixel fill) const {
    const std::uint64_t* fresh = fresh_.data();
    std::int32_t i = 0;
    std::uint64_t bits = fresh[0];
    for (;;) {
      while (bits == 0 && i < last) bits = fresh[++i];
      if (bits == 0) break;
      const std::int32_t start = std::countr_zero(bits);
      const std::int32_t length = std::countr_one(bits >> start);
      const std::int64_t a = static_cast<std::int64_t>(w0 + i) * 64 + start;
      std::int64_t b = a + length;
      if (start + length < 64) {
        bits &= ~(((1ull << length) - 1) << start);
      } else {
        bits = 0;
        while (i < last) {
          const std::uint64_t next = fresh[++i];
          const std::int32_t ones = std::countr_one(next);
          b += ones;
          if (ones < 64) {
            bits = next & (~0ull << ones);
            break;
          }
        }
      }
      PaintRun(row, a, b, innerFrom, innerTo, fill);
    }
  }

  // Words wLeft .. wRight of rows yTop .. yBottom were written to.
  void UpdateCoarse(std::int32_t wLeft, std::int32_t wRight, std::int32_t yTop, std::int32_t yBottom) {
    for (std::int32_t s = yTop >> 3; s <= yBottom >> 3; ++s) {
      const std::int32_t rowEnd = std::min(s * 8 + 8, c_.Height);
      std::uint64_t* sub = c_.SubBands.Row(s);
      std::uint64_t* cells = c_.Cells.Row(s);
      for (std::int32_t w = wLeft; w <= wRight; ++w) {
        std::uint64_t all = ~0ull;
        for (std::int32_t y = s * 8; y < rowEnd; ++y) all &= c_.Pixels.Row(y)[w];
        sub[w] = all;
        // Cells 4w .. 4w + 3 are the word's four 16-bit quarters.
        std::uint64_t full = 0;
        for (std::int32_t q = 0; q < 4; ++q)
          full |= static_cast<std::uint64_t>(((all >> (16 * q)) & 0xFFFFu) == 0xFFFFu) << q;
        const auto bit = static_cast<std::int32_t>((4 * w) % 64);
        cells[w / 16] = (cells[w / 16] & ~(0xFull << bit)) | (full << bit);
      }
    }
    // Block (row b, column w) is word w of its sub-bands.
    const std::int32_t subBandsPerBlock = 1 << (c_.BlockShift - 3);
    for (std::int32_t b = yTop >> c_.BlockShift; b <= yBottom >> c_.BlockShift; ++b) {
      const std::int32_t subEnd = std::min((b + 1) * subBandsPerBlock, c_.SubBandCount);
      std::uint64_t* blocks = c_.Blocks.Row(b);
      for (std::int32_t w = wLeft; w <= wRight; ++w) {
        std::uint64_t all = ~0ull;
        for (std::int32_t s = b * subBandsPerBlock; s < subEnd; ++s) all &= c_.SubBands.Row(s)[w];
        const std::uint64_t bit = 1ull << (w % 64);
        if (all == ~0ull && (blocks[w / 64] & bit) == 0) {
          blocks[w / 64] |= bit;
          ++fullBlocks_;
        }
      }
    }
  }

  TPixel* pixels_;
  const TCoverage& c_;
  const TDiscShape& shape_;
  std::int64_t side_;
  std::int32_t rowBegin_, rowEnd_;
  std::int64_t blocks_ = 0, fullBlocks_ = 0;
  std::vector<std::uint64_t> fresh_;
};

}  // namespace vantrel
