#include "render/FrontToBackPainter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <vector>

#include "render/AtomShading.h"
#include "render/DepthSort.h"
#include "render/ParallelPieces.h"

namespace vantrel {
namespace {

// Discs up to this side have their rows tabulated once per size; larger ones
// work out just the rows they paint on the drawing.
constexpr std::int32_t kMaxTabulatedSide = 4096;
// Bands are cut so that there are about one and a half per thread (the
// middle of a molecule takes longer than its edges, and each band a disc
// reaches visits it again), but no thinner than a sixteenth of a disc.
constexpr std::int32_t kMaxReach = 16;

// The power of two of rows per band that makes one band of the whole height.
std::int32_t OneBandShift(std::int32_t height) {
  return std::max(3, static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(std::max(height, 1) - 1))));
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

// The fills of one colour at the 16 depth indices.
class TFillCache {
 public:
  TFillCache(const TShadeState& shade, std::int32_t shadeCount) : shade_(shade), shadeCount_(shadeCount) {}

  TPixel Fill(TAtomColor color, std::int32_t depthIndex) {
    if (!(hasLast_ && color == last_->Color)) {
      const auto found = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const TEntry& e) { return e.Color == color; });
      if (found != entries_.end()) {
        last_ = &*found;
      } else if (entries_.size() < entries_.capacity()) {
        TEntry& e = entries_.emplace_back();
        e.Color = color;
        for (std::int32_t d = 0; d < 16; ++d) {
          e.Fills[static_cast<std::size_t>(d)] = PixelFromColorRef(AtomFill(shade_, color, shadeCount_, d));
        }
        last_ = &e;
      } else {
        return PixelFromColorRef(AtomFill(shade_, color, shadeCount_, depthIndex));  // too many colours to keep
      }
      hasLast_ = true;
    }
    return last_->Fills[static_cast<std::size_t>(depthIndex)];
  }

 private:
  struct TEntry {
    TAtomColor Color;
    std::array<TPixel, 16> Fills{};
  };
  const TShadeState& shade_;
  std::int32_t shadeCount_;
  std::vector<TEntry> entries_ = [] {
    std::vector<TEntry> v;
    v.reserve(64);  // fixed: last_ points into it
    return v;
  }();
  const TEntry* last_ = nullptr;
  bool hasLast_ = false;
};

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
  void Clear(std::int32_t r0, std::int32_t r1, std::int64_t columns) const {
    for (std::int32_t y = r0; y < r1; ++y) {
      std::uint64_t* row = Row(y);
      std::fill(row, row + Stride, ~0ull);
      std::fill(row, row + WordsPerRow, 0ull);
      if (columns % 64 != 0) row[WordsPerRow - 1] = ~0ull << (columns % 64);
    }
  }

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

// The coverage bitmaps of the whole drawing, cut into bands. Cells are 16
// columns of one 8-row sub-band; blocks are 64 columns by 2^BlockShift rows,
// never taller than a band, so no block or sub-band spans two bands.
struct TCoverage {
  TCoverage(TPaintBuffers& buffers, std::int32_t width, std::int32_t height, std::int32_t bandShift)
      : Width(width), Height(height), BlockShift(std::min(bandShift, 6)) {
    const std::size_t words = (static_cast<std::size_t>(width) + 63) / 64;
    const auto subBands = static_cast<std::int32_t>((static_cast<std::int64_t>(height) + 7) / 8);
    const auto blockRows = static_cast<std::int32_t>(((static_cast<std::int64_t>(height) - 1) >> BlockShift) + 1);
    SubBandCount = subBands;
    BlockColumns = static_cast<std::int64_t>(words);
    const std::size_t stride = TBitRows::StrideFor(words);
    GrowUnwritten(buffers.PixelBits, stride * static_cast<std::size_t>(height));
    GrowUnwritten(buffers.SubBandBits, stride * static_cast<std::size_t>(subBands));
    const std::size_t blockWords = (words + 63) / 64;
    const std::size_t blockStride = TBitRows::BandStrideFor(blockWords, bandShift - BlockShift);
    GrowUnwritten(buffers.BlockBits, blockStride * static_cast<std::size_t>(blockRows));
    CellColumns = (static_cast<std::int64_t>(width) + 15) / 16;
    const std::size_t cellWords = (static_cast<std::size_t>(CellColumns) + 63) / 64;
    const std::size_t cellStride = TBitRows::BandStrideFor(cellWords, bandShift - 3);
    GrowUnwritten(buffers.CellBits, cellStride * static_cast<std::size_t>(subBands));
    Pixels = {buffers.PixelBits.data(), words, stride};
    SubBands = {buffers.SubBandBits.data(), words, stride};
    Cells = {buffers.CellBits.data(), cellWords, cellStride};
    Blocks = {buffers.BlockBits.data(), blockWords, blockStride};
  }

  std::int32_t Width, Height, BlockShift;
  std::int32_t SubBandCount;
  std::int64_t BlockColumns, CellColumns;
  TBitRows Pixels, SubBands, Cells, Blocks;
};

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
      const std::int64_t y0 = std::max<std::int64_t>(top0, RowBegin), y1 = std::min<std::int64_t>(top1 + Side, RowEnd) - 1;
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
    std::int32_t writtenTop = rowEnd_, writtenBottom = -1;
    std::int32_t writtenLeft = static_cast<std::int32_t>(c_.Pixels.WordsPerRow), writtenRight = -1;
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
        std::uint64_t* cover = c_.Pixels.Row(y);
        TPixel* row = pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(c_.Width);
        const std::int64_t innerFrom = left + r.InnerBegin, innerTo = left + r.InnerEnd;
        const std::int32_t w0 = rx0 >> 6, last = ((rx1 - 1) >> 6) - w0;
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
        if (any == 0) continue;
        writtenTop = std::min(writtenTop, y);
        writtenBottom = y;
        writtenLeft = std::min(writtenLeft, w0);
        writtenRight = std::max(writtenRight, w0 + last);
        if (!haveFill) {
          fill = fillOf();
          haveFill = true;
        }
        // Nearer discs cover most rows either not at all or wholly.
        if (whole) {
          PaintRun(row, rx0, rx1, innerFrom, innerTo, fill);
          continue;
        }
        // Fresh pixels come in runs, which may cross words.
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
    }
    if (writtenBottom >= 0) UpdateCoarse(writtenLeft, writtenRight, writtenTop, writtenBottom);
  }

 private:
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
        for (std::int32_t q = 0; q < 4; ++q) full |= static_cast<std::uint64_t>(((all >> (16 * q)) & 0xFFFFu) == 0xFFFFu) << q;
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

// A kept disc's box: it meets the drawing and ends within 32 bits.
struct TBox {
  std::int32_t Left, Top;
};

// Where an entry's disc lies, and whose it is.
struct TPackedEntries {
  const TPackedDisc* Entries;
  std::int32_t Bias;  // Side - 1, below 2^16 while discs are packed
  std::uint32_t Atom(std::size_t i) const { return Entries[i].Atom; }
  TBox Box(std::size_t i, std::int64_t /*offset*/) const {
    return {Entries[i].Left - Bias, Entries[i].Top - Bias};
  }
};
struct TNumberedEntries {
  const std::uint32_t* Entries;
  const std::int32_t* Projected;
  std::uint32_t Atom(std::size_t i) const { return Entries[i]; }
  TBox Box(std::size_t i, std::int64_t offset) const {
    const std::int32_t* p = Projected + 3 * static_cast<std::size_t>(Entries[i]);
    return {static_cast<std::int32_t>(p[0] - offset), static_cast<std::int32_t>(p[1] - offset)};
  }
};

// The first of entries [begin, last] whose atom lies in tile or after it,
// when entry last's does: the atoms ascend, so a search from last back by
// growing steps, then by halves.
template <class TEntries>
std::uint32_t FirstOfTile(const TEntries& entries, std::uint32_t begin, std::uint32_t last, std::uint32_t tile) {
  const std::uint32_t first = tile << kTileShift;
  std::uint32_t hi = last, step = 1;
  while (hi - begin >= step && entries.Atom(hi - step) >= first) {
    hi -= step;
    step *= 2;
  }
  std::uint32_t lo = hi - begin >= step ? hi - step + 1 : begin;  // entries below lo lie before the tile
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (entries.Atom(mid) >= first) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return hi;
}

constexpr std::int64_t kFull = -1;
// A tile whose atoms spread wider than this in x or y is not tested whole:
// its box is rarely covered, and testing it would cost many rows of words.
constexpr std::int64_t kMaxTileSpread = 256;
// Nor is one with fewer than this many more discs next in the list: a scene
// in no order has them scattered, and would pay for a test that saves little.
constexpr std::uint32_t kMinTileRun = 3;
// Buckets of 2^kBucketShift pixels square, tested for a run when it has at
// least this many discs per bucket in the band.
constexpr std::int32_t kBucketShift = 6;
constexpr std::size_t kDiscsPerBucketTest = 4;

struct TBandJob {
  const TDiscOrder& Order;
  const TDiscsToPaint& Discs;
  const TShadeState& Shade;
  const TCoverage& Coverage;
  const TDiscShape& Shape;
  TPixel* Pixels;
  std::int32_t BandShift;
  std::int32_t Reach;  // bands below its first that a disc may reach
};

// Band b: its discs, nearest run first; within a run the lists of the bands
// from b - Reach to b merged, the atom later in the file first.
template <class TEntries>
void PaintBand(const TBandJob& job, const TEntries& entries, std::int32_t b) {
  const std::int32_t rowBegin = b << job.BandShift;
  const auto rowEnd =
      static_cast<std::int32_t>(std::min<std::int64_t>((static_cast<std::int64_t>(b) + 1) << job.BandShift,
                                                       job.Coverage.Height));
  TBandPainter painter(job.Pixels, job.Coverage, job.Shape, rowBegin, rowEnd);
  TFillCache fills(job.Shade, job.Discs.ShadeCount);
  const TAtomColor* colors = job.Discs.Colors;
  const std::int32_t firstList = std::max(0, b - job.Reach);
  const auto lists = static_cast<std::size_t>(b - firstList + 1);
  std::vector<std::uint32_t> begins(lists), ends(lists);
  const auto hidden = painter.HiddenTest();
  if (painter.Done()) return;  // a band of no blocks
  // The discs of this band's lists start in buckets of 64 x 64 pixels of the
  // drawing. At the start of each run, a bucket whose every disc box would
  // lie under covered blocks or cells is marked, and its discs are then
  // passed over with one look-up: in a file in no order, most discs of the
  // far runs lie in such buckets, and one test each would cost more.
  const std::int64_t listTop = std::int64_t{firstList} << job.BandShift;
  const std::int64_t listBottom =
      std::min<std::int64_t>(((std::int64_t{b} + 1) << job.BandShift) - 1, job.Coverage.Height - 1);
  const auto bucketRow0 = static_cast<std::int32_t>(listTop >> kBucketShift);
  const auto bucketRows = static_cast<std::int32_t>((listBottom >> kBucketShift) - bucketRow0 + 1);
  const std::int32_t bucketColumns = ((job.Coverage.Width - 1) >> kBucketShift) + 1;
  const auto buckets = static_cast<std::size_t>(bucketRows) * static_cast<std::size_t>(bucketColumns);
  std::vector<std::uint8_t> bucketHidden(buckets, 0);
  const std::int64_t side = job.Discs.AtomSize;
  for (std::int32_t run = job.Order.Runs - 1; run >= 0; --run) {
    const std::int32_t depthIndex = job.Order.RunDepthIndex[run];
    const std::int64_t offset = AtomBoxOffset(job.Discs.AtomSize, depthIndex);
    const std::uint32_t* starts = job.Order.Starts + static_cast<std::size_t>(run) * static_cast<std::size_t>(job.Order.Bands) +
                                  static_cast<std::size_t>(firstList);
    // Worth it only for runs with many more discs than buckets here.
    const bool useBuckets = starts[lists] - starts[0] >= kDiscsPerBucketTest * buckets;
    if (useBuckets) {
      for (std::int32_t r = 0; r < bucketRows; ++r) {
        const std::int64_t top0 = r + bucketRow0 == 0 ? 1 - side : std::int64_t{r + bucketRow0} << kBucketShift;
        const std::int64_t top1 = ((std::int64_t{r + bucketRow0} + 1) << kBucketShift) - 1;
        for (std::int32_t c = 0; c < bucketColumns; ++c) {
          const std::int64_t left0 = c == 0 ? 1 - side : std::int64_t{c} << kBucketShift;
          const std::int64_t left1 = ((std::int64_t{c} + 1) << kBucketShift) - 1;
          bucketHidden[static_cast<std::size_t>(r) * static_cast<std::size_t>(bucketColumns) + static_cast<std::size_t>(c)] =
              hidden.AllHidden(left0, left1, top0, top1) ? 1 : 0;
        }
      }
    }
    const auto inHiddenBucket = [&](const TBox& box) {
      if (!useBuckets) return false;
      const std::int32_t r = (std::max(box.Top, 0) >> kBucketShift) - bucketRow0;
      const std::int32_t c = std::max(box.Left, 0) >> kBucketShift;
      return bucketHidden[static_cast<std::size_t>(r) * static_cast<std::size_t>(bucketColumns) + static_cast<std::size_t>(c)] != 0;
    };
    // Visits entry end - 1 of a list that starts at begin: returns the end
    // of what is left of the list, or kFull once the band is full, which
    // only painting can make it. A list holds a tile's discs side by side,
    // and a tile's atoms mostly lie close: when a hidden disc's tile has more
    // discs next and nearer discs already cover the box of the whole tile,
    // they are passed over with one test. Coverage only grows, so a disc
    // hidden now stays hidden. A tile that fails, or spreads too wide for
    // the test to pay, is not tried again in this run.
    std::uint32_t failedTile = ~0u;
    const auto visit = [&](std::uint32_t begin, std::uint32_t end) -> std::int64_t {
      const std::uint32_t i = end - 1;
      const TBox box = entries.Box(i, offset);
      const std::uint32_t atom = entries.Atom(i);
      if (inHiddenBucket(box) || hidden(box.Left, box.Top)) {
        const std::uint32_t tile = atom >> kTileShift;
        if (i - begin >= kMinTileRun && tile != failedTile && entries.Atom(i - kMinTileRun) >> kTileShift == tile) {
          const TTileBox& t = job.Order.Tiles[tile];
          if (t.MaxX - static_cast<std::int64_t>(t.MinX) <= kMaxTileSpread &&
              t.MaxY - static_cast<std::int64_t>(t.MinY) <= kMaxTileSpread &&
              hidden.AllHidden(t.MinX - offset, t.MaxX - offset, t.MinY - offset, t.MaxY - offset)) {
            return FirstOfTile(entries, begin, i, tile);
          }
          failedTile = tile;
        }
        return i;
      }
      // Its colour is read only now, out of order: a cache miss but for the
      // prefetch, which runs while the coverage is tested.
      __builtin_prefetch(&colors[atom]);
      painter.Paint(box.Left, box.Top, [&] { return fills.Fill(colors[atom], depthIndex); });
      return painter.Done() ? kFull : i;
    };
    if (lists == 1) {
      for (std::int64_t end = starts[1]; end > starts[0];) {
        end = visit(starts[0], static_cast<std::uint32_t>(end));
        if (end == kFull) return;
      }
      continue;
    }
    for (std::size_t k = 0; k < lists; ++k) {
      begins[k] = starts[k];
      ends[k] = starts[k + 1];
    }
    // Atoms of neighbouring numbers lie close and so mostly in one list: take
    // the list with the latest atom as long as it stays ahead of the others.
    for (;;) {
      std::size_t best = lists;
      std::int64_t bestAtom = -1, runnerUp = -1;
      for (std::size_t k = 0; k < lists; ++k) {
        if (ends[k] == begins[k]) continue;
        const std::int64_t atom = entries.Atom(ends[k] - 1);
        if (atom > bestAtom) {
          runnerUp = bestAtom;
          best = k;
          bestAtom = atom;
        } else {
          runnerUp = std::max(runnerUp, atom);
        }
      }
      if (best == lists) break;
      const std::uint32_t begin = begins[best];
      std::int64_t end = ends[best];
      do {
        end = visit(begin, static_cast<std::uint32_t>(end));
        if (end == kFull) return;
      } while (end > begin && entries.Atom(static_cast<std::size_t>(end) - 1) > runnerUp);
      ends[best] = static_cast<std::uint32_t>(end);
    }
  }
}

// The bands side by side, those with the most discs to visit first, so the
// last to finish is a light one.
template <class TEntries>
void PaintBands(const TBandJob& job, const TEntries& entries, const TParallel* parallel) {
  const auto bands = static_cast<std::size_t>(job.Order.Bands);
  std::vector<std::uint32_t> order(bands);
  std::iota(order.begin(), order.end(), 0u);
  if (UsesThreads(parallel) && bands > 1) {
    std::vector<std::uint64_t> starting(bands, 0), visits(bands, 0);
    for (std::size_t run = 0; run < static_cast<std::size_t>(job.Order.Runs); ++run) {
      const std::uint32_t* starts = job.Order.Starts + run * bands;
      for (std::size_t t = 0; t < bands; ++t) starting[t] += starts[t + 1] - starts[t];
    }
    for (std::size_t b = 0; b < bands; ++b) {
      for (std::size_t t = b - std::min<std::size_t>(b, static_cast<std::size_t>(job.Reach)); t <= b; ++t) {
        visits[b] += starting[t];
      }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return visits[a] > visits[b]; });
  }
  ForEachPiece(
      parallel, bands, [&](std::size_t b) { PaintBand(job, entries, static_cast<std::int32_t>(b)); },
      order.data());
}

}  // namespace

void PaintFrontToBack(const TDiscsToPaint& discs, TShadeState& shade, TRasterSurface& surface,
                      const TParallel* parallel, std::int32_t bandRows, TPaintBuffers& buffers) {
  if (discs.Count <= 0) return;
  const std::int32_t side = discs.AtomSize;
  const std::int32_t width = surface.SurfaceWidth(), height = surface.SurfaceHeight();
  const TParallel* threads = UsesThreads(parallel) ? parallel : nullptr;

  // Bands of 2^shift rows.
  std::int32_t shift = OneBandShift(height);
  if (bandRows > 0) {
    shift = std::max(3, static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(bandRows - 1))));
  } else if (threads != nullptr) {
    shift = 3;
    while (shift < 30 && static_cast<std::int64_t>(side) - 1 > (std::int64_t{kMaxReach} << shift)) ++shift;
    const std::int64_t most = threads->Threads() + threads->Threads() / 2;
    while (shift < 30 && ((static_cast<std::int64_t>(height) - 1) >> shift) + 1 > most) ++shift;
  }
  TDiscLayout layout;
  layout.Side = side;
  layout.Width = width;
  layout.Height = height;
  layout.BandShift = shift;
  layout.Bands = static_cast<std::int32_t>(((static_cast<std::int64_t>(height) - 1) >> shift) + 1);

  const auto paint = [&](const TDiscOrder& order, const auto& entries) {
    if (order.Discs == 0) return;
    const std::int32_t bandShift = order.Bands == 1 ? OneBandShift(height) : shift;
    if (side <= kMaxTabulatedSide && buffers.RowsSide != side) {
      buffers.Rows.clear();
      for (const TEllipseRow& r : EllipseRows(side, side)) {
        buffers.Rows.push_back({static_cast<std::int32_t>(r.Begin), static_cast<std::int32_t>(r.InnerBegin),
                                static_cast<std::int32_t>(r.InnerEnd), static_cast<std::int32_t>(r.End)});
      }
      buffers.RowsSide = side;
    }
    const TDiscShape shape(side, side <= kMaxTabulatedSide ? buffers.Rows.data() : nullptr);
    const TCoverage coverage(buffers, width, height, bandShift);
    const std::int32_t reach = side >= 2 ? static_cast<std::int32_t>(((side - 2) >> bandShift) + 1) : 0;
    const TBandJob job{order, discs, shade, coverage, shape, surface.Pixels(), bandShift, reach};
    PaintBands(job, entries, threads);
  };

  TDiscOrder order;
  if (PacksDiscs(layout)) {
    buffers.Numbered = {};
    order = SortDiscs(discs.Projected, discs.Count, layout, threads, buffers.Packed, buffers.PackedScratch, buffers);
    paint(order, TPackedEntries{buffers.Packed.data(), side - 1});
  } else {
    buffers.Packed = {};
    order = SortDiscs(discs.Projected, discs.Count, layout, threads, buffers.Numbered, buffers.NumberedScratch,
                      buffers);
    paint(order, TNumberedEntries{buffers.Numbered.data(), discs.Projected});
  }

  // Leave the ramp, the fill colour and the current atom as the last disc
  // drawn back to front would have left them.
  if (order.LastAtom < 0) return;
  const TAtomColor color = discs.Colors[static_cast<std::size_t>(order.LastAtom)];
  shade.CurrentColor = color;
  shade.CurrentShadeCount = discs.ShadeCount;
  shade.CurrentAtomSize = side;
  BuildShadeRamp(shade);
  surface.SetFillColor(AtomFill(shade, color, discs.ShadeCount, DepthIndexOf(order.LastDepth)));
}

}  // namespace vantrel
