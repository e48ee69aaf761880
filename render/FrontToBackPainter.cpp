#include "render/FrontToBackPainter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <vector>

#include "render/AtomShading.h"
#include "render/CoverageBitmaps.h"
#include "render/DepthSort.h"
#include "render/FillCache.h"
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

// The 64 x 64 buckets of the drawing that the discs of a band's lists start
// in. At the start of a run, a bucket whose every disc box would lie under
// covered blocks or cells is marked, and its discs are then passed over with
// one look-up: in a file in no order, most discs of the far runs lie in such
// buckets, and one test each would cost more.
class THiddenBuckets {
 public:
  // The buckets of rows listTop .. listBottom of the drawing.
  THiddenBuckets(const TCoverage& coverage, std::int64_t listTop, std::int64_t listBottom, std::int64_t side)
      : row0_(static_cast<std::int32_t>(listTop >> kBucketShift)),
        rows_(static_cast<std::int32_t>((listBottom >> kBucketShift) - row0_ + 1)),
        columns_(((coverage.Width - 1) >> kBucketShift) + 1),
        side_(side),
        hidden_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), 0) {}

  // Marks them for a run of this many discs, when it has enough to pay.
  void Mark(const TBandPainter::THiddenTest& hidden, std::size_t discs) {
    used_ = discs >= kDiscsPerBucketTest * hidden_.size();
    if (!used_) return;
    for (std::int32_t r = 0; r < rows_; ++r) {
      // Boxes that start above or left of the drawing count as starting in its first bucket.
      const std::int64_t top0 = r + row0_ == 0 ? 1 - side_ : std::int64_t{r + row0_} << kBucketShift;
      const std::int64_t top1 = ((std::int64_t{r + row0_} + 1) << kBucketShift) - 1;
      for (std::int32_t c = 0; c < columns_; ++c) {
        const std::int64_t left0 = c == 0 ? 1 - side_ : std::int64_t{c} << kBucketShift;
        const std::int64_t left1 = ((std::int64_t{c} + 1) << kBucketShift) - 1;
        hidden_[Index(r, c)] = hidden.AllHidden(left0, left1, top0, top1) ? 1 : 0;
      }
    }
  }

  // Whether the box starts in a marked bucket of this run.
  bool Covers(const TBox& box) const {
    if (!used_) return false;
    return hidden_[Index((std::max(box.Top, 0) >> kBucketShift) - row0_, std::max(box.Left, 0) >> kBucketShift)] != 0;
  }

 private:
  std::size_t Index(std::int32_t r, std::int32_t c) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
  }

  std::int32_t row0_, rows_, columns_;
  std::int64_t side_;
  std::vector<std::uint8_t> hidden_;
  bool used_ = false;
};

// One run of a band: visits its entries nearest first, painting those that
// show. A list holds a tile's discs side by side, and a tile's atoms mostly
// lie close: when a hidden disc's tile has more discs next and nearer discs
// already cover the box of the whole tile, they are passed over with one
// test. Coverage only grows, so a disc hidden now stays hidden. A tile that
// fails, or spreads too wide for the test to pay, is not tried again in this
// run.
template <class TEntries>
class TRunVisitor {
 public:
  TRunVisitor(const TBandJob& job, const TEntries& entries, TBandPainter& painter, TFillCache& fills,
              const TBandPainter::THiddenTest& hidden, const THiddenBuckets& buckets, std::int32_t depthIndex)
      : job_(job),
        entries_(entries),
        painter_(painter),
        fills_(fills),
        hidden_(hidden),
        buckets_(buckets),
        depthIndex_(depthIndex),
        offset_(AtomBoxOffset(job.Discs.AtomSize, depthIndex)) {}

  // Visits entry end - 1 of a list that starts at begin: returns the end of
  // what is left of the list, or kFull once the band is full, which only
  // painting can make it.
  std::int64_t operator()(std::uint32_t begin, std::uint32_t end) {
    const std::uint32_t i = end - 1;
    const TBox box = entries_.Box(i, offset_);
    const std::uint32_t atom = entries_.Atom(i);
    if (buckets_.Covers(box) || hidden_(box.Left, box.Top)) return PassHidden(begin, i, atom >> kTileShift);
    // Its colour is read only now, out of order: a cache miss but for the
    // prefetch, which runs while the coverage is tested.
    const TAtomColor* colors = job_.Discs.Colors;
    __builtin_prefetch(&colors[atom]);
    painter_.Paint(box.Left, box.Top, [&] { return fills_.Fill(colors[atom], depthIndex_); });
    return painter_.Done() ? kFull : i;
  }

 private:
  // Entry i is hidden: the end of the list past it, and past the rest of its
  // tile when that is hidden too.
  std::int64_t PassHidden(std::uint32_t begin, std::uint32_t i, std::uint32_t tile) {
    if (i - begin < kMinTileRun || tile == failedTile_ || entries_.Atom(i - kMinTileRun) >> kTileShift != tile) {
      return i;
    }
    const TTileBox& t = job_.Order.Tiles[tile];
    if (t.MaxX - static_cast<std::int64_t>(t.MinX) <= kMaxTileSpread &&
        t.MaxY - static_cast<std::int64_t>(t.MinY) <= kMaxTileSpread &&
        hidden_.AllHidden(t.MinX - offset_, t.MaxX - offset_, t.MinY - offset_, t.MaxY - offset_)) {
      return FirstOfTile(entries_, begin, i, tile);
    }
    failedTile_ = tile;
    return i;
  }

  const TBandJob& job_;
  const TEntries& entries_;
  TBandPainter& painter_;
  TFillCache& fills_;
  const TBandPainter::THiddenTest& hidden_;
  const THiddenBuckets& buckets_;
  std::int32_t depthIndex_;
  std::int64_t offset_;
  std::uint32_t failedTile_ = ~0u;
};

// Visits the entries of lists [begins[k], ends[k]) together, the latest atom
// first; false once the band is full.
template <class TEntries, class Visit>
bool VisitMerged(const TEntries& entries, std::size_t lists, std::uint32_t* begins, std::uint32_t* ends,
                 Visit& visit) {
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
    if (best == lists) return true;
    const std::uint32_t begin = begins[best];
    std::int64_t end = ends[best];
    do {
      end = visit(begin, static_cast<std::uint32_t>(end));
      if (end == kFull) return false;
    } while (end > begin && entries.Atom(static_cast<std::size_t>(end) - 1) > runnerUp);
    ends[best] = static_cast<std::uint32_t>(end);
  }
}

// Band b: its discs, nearest run first; within a run the lists of the bands
// from b - Reach to b merged, the atom later in the file first.
template <class TEntries>
void PaintBand(const TBandJob& job, const TEntries& entries, std::int32_t b) {
  const std::int32_t rowBegin = b << job.BandShift;
  const auto rowEnd =
      static_cast<std::int32_t>(std::min<std::int64_t>((static_cast<std::int64_t>(b) + 1) << job.BandShift,
                                                       job.Coverage.Height));
  TBandPainter painter(job.Pixels, job.Coverage, job.Shape, rowBegin, rowEnd);
  if (painter.Done()) return;  // a band of no blocks
  TFillCache fills(job.Shade, job.Discs.ShadeCount);
  const std::int32_t firstList = std::max(0, b - job.Reach);
  const auto lists = static_cast<std::size_t>(b - firstList + 1);
  std::vector<std::uint32_t> begins(lists), ends(lists);
  const auto hidden = painter.HiddenTest();
  THiddenBuckets buckets(job.Coverage, std::int64_t{firstList} << job.BandShift, rowEnd - 1, job.Discs.AtomSize);
  for (std::int32_t run = job.Order.Runs - 1; run >= 0; --run) {
    const std::uint32_t* starts = job.Order.Starts + static_cast<std::size_t>(run) * static_cast<std::size_t>(job.Order.Bands) +
                                  static_cast<std::size_t>(firstList);
    buckets.Mark(hidden, starts[lists] - starts[0]);
    TRunVisitor<TEntries> visit(job, entries, painter, fills, hidden, buckets, job.Order.RunDepthIndex[run]);
    if (lists == 1) {
      for (std::int64_t end = starts[1]; end > starts[0];) {
        end = visit(starts[0], static_cast<std::uint32_t>(end));
        if (end == kFull) return;
      }
      continue;
    }
    std::copy(starts, starts + lists, begins.begin());
    std::copy(starts + 1, starts + lists + 1, ends.begin());
    if (!VisitMerged(entries, lists, begins.data(), ends.data(), visit)) return;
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
