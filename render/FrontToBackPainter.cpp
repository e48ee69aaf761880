#include "render/FrontToBackPainter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <vector>

#include "render/AtomShading.h"
#include "render/BandPainter.h"
#include "render/CoverageBitmaps.h"
#include "render/DepthSort.h"
#include "render/FillCache.h"
#include "render/ParallelPieces.h"

namespace vantrel {
namespace {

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

  const std::int32_t shift = BandShiftFor(side, height, threads, bandRows);
  TDiscLayout layout;
  layout.Side = side;
  layout.Width = width;
  layout.Height = height;
  layout.BandShift = shift;
  layout.Bands = static_cast<std::int32_t>(((static_cast<std::int64_t>(height) - 1) >> shift) + 1);

  const auto paint = [&](const TDiscOrder& order, const auto& entries) {
    if (order.Discs == 0) return;
    const std::int32_t bandShift = order.Bands == 1 ? OneBandShift(height) : shift;
    const TDiscShape shape = DiscShapeFor(side, buffers);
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

  LeaveShadeOfLastDisc(discs, order.LastAtom, order.LastDepth, shade, surface);
}

void LeaveShadeOfLastDisc(const TDiscsToPaint& discs, std::int32_t lastAtom, std::int32_t lastDepth,
                          TShadeState& shade, TRasterSurface& surface) {
  if (lastAtom < 0) return;
  const TAtomColor color = discs.Colors[static_cast<std::size_t>(lastAtom)];
  shade.CurrentColor = color;
  shade.CurrentShadeCount = discs.ShadeCount;
  shade.CurrentAtomSize = discs.AtomSize;
  BuildShadeRamp(shade);
  surface.SetFillColor(AtomFill(shade, color, discs.ShadeCount, DepthIndexOf(lastDepth)));
}

}  // namespace vantrel
