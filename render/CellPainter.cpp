#include "render/CellPainter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "render/AtomShading.h"
#include "render/BandPainter.h"
#include "render/CoverageBitmaps.h"
#include "render/FillCache.h"
#include "render/ParallelPieces.h"

namespace vantrel {
namespace {

// Depths are taken in at most this many steps, nearest first; a cell is
// opened, or passed over for good, at the step that holds its nearest depth.
// A view spans about 16 depths, one a step; a view zoomed far in spans more,
// several a step.
constexpr std::int64_t kMaxSteps = 64;
constexpr std::size_t kCellsPerPiece = 256;
// The counters of all slices together when the cells are listed by band and
// step: fewer slices when they would be more.
constexpr std::size_t kMaxCellCounters = std::size_t{1} << 20;
// Atoms per slice of the whole projection.
constexpr std::size_t kProjectionSlice = std::size_t{1} << 13;
// Discs per bucket of atoms when a band paints a step.
constexpr std::size_t kEntriesPerBucket = 16;

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::int64_t FloorTo32(double v) {
  return static_cast<std::int64_t>(
      std::floor(std::clamp(v, static_cast<double>(kInt32Min), static_cast<double>(kInt32Max))));
}

// [lo, hi] holds what TransformPoints gives row r for any point of box b.
// Each product of two singles is exact in double; the few roundings of the
// sums here and of the extended sum there are below 2^-50 of the terms'
// magnitude, well inside the slack. The floors saturate as TransformPoints
// does.
void RowFloors(const float (&row)[4], const TCellBox& b, std::int64_t& lo, std::int64_t& hi) {
  double least = row[3], most = row[3], magnitude = std::fabs(static_cast<double>(row[3]));
  for (int k = 0; k < 3; ++k) {
    const double p = static_cast<double>(row[k]) * b.Min[k], q = static_cast<double>(row[k]) * b.Max[k];
    least += std::min(p, q);
    most += std::max(p, q);
    magnitude += std::max(std::fabs(p), std::fabs(q));
  }
  const double slack = magnitude * 0x1p-40;
  lo = FloorTo32(least - slack);
  hi = FloorTo32(most + slack);
}

// The view of a cell whose atoms' positions lie in [x0, x1] x [y0, y1] and
// depths in [d0, d1]: a deeper index moves the box up and left by more.
TCellView ViewOf(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, std::int64_t d0, std::int64_t d1,
                 std::int32_t side) {
  const std::int64_t nearOffset = AtomBoxOffset(side, DepthIndexOf(static_cast<std::int32_t>(d1)));
  const std::int64_t farOffset = AtomBoxOffset(side, DepthIndexOf(static_cast<std::int32_t>(d0)));
  return {x0 - nearOffset,
          x1 - farOffset,
          y0 - nearOffset,
          y1 - farOffset,
          static_cast<std::int32_t>(d0),
          static_cast<std::int32_t>(d1)};
}

// Bands of 2^shift rows: fewer than the route by the sort takes, as every
// band a cell reaches opens it again, and threads left without a band take
// the slices of the whole projection.
std::int32_t CellBandShift(std::int32_t side, std::int32_t height, const TParallel* threads, std::int32_t bandRows) {
  if (bandRows > 0 || threads == nullptr) return BandShiftFor(side, height, threads, bandRows);
  const std::int64_t most = std::max(2, threads->Threads() * 3 / 4);
  std::int32_t shift = 3;
  while (shift < 30 && static_cast<std::int64_t>(side) - 1 > (std::int64_t{kMaxReach} << shift)) ++shift;
  while (shift < 30 && ((static_cast<std::int64_t>(height) - 1) >> shift) + 1 > most) ++shift;
  return shift;
}

struct TDeepest {
  std::int32_t Depth = std::numeric_limits<std::int32_t>::min();
  std::int32_t Atom = -1;
  void Take(std::int32_t depth, std::int32_t atom) {
    if (depth > Depth || (depth == Depth && atom > Atom)) {
      Depth = depth;
      Atom = atom;
    }
  }
};

// One redraw by cells.
class TCellRedraw {
 public:
  TCellRedraw(const TDiscsToPaint& discs, const float* coords, std::int32_t* projected, const TAtomCells& cells,
              const TAffineMatrix& view, TRasterSurface& surface, const TParallel* threads, std::int32_t bandRows,
              TPaintBuffers& buffers, const TShadeState& shade)
      : discs_(discs),
        coords_(coords),
        projected_(projected),
        cells_(cells),
        view_(view),
        threads_(threads),
        buffers_(buffers),
        shade_(shade),
        pixels_(surface.Pixels()),
        side_(discs.AtomSize),
        width_(surface.SurfaceWidth()),
        height_(surface.SurfaceHeight()),
        maxEdge_(kInt32Max - static_cast<std::int64_t>(side_)),
        shift_(CellBandShift(side_, height_, threads, bandRows)),
        bands_(static_cast<std::size_t>(((static_cast<std::int64_t>(height_) - 1) >> shift_) + 1)),
        shape_(DiscShapeFor(side_, buffers)),
        coverage_(buffers, width_, height_, bands_ == 1 ? OneBandShift(height_) : shift_) {
    if (bands_ == 1) shift_ = OneBandShift(height_);
    for (std::int32_t d = 0; d < kDepthLevels; ++d) offset_[static_cast<std::size_t>(d)] = AtomBoxOffset(side_, d);
  }

  // Paints, and returns the atom drawn last back to front.
  TDeepest Paint() {
    ViewCells();
    const TDeepest deepest = Deepest();
    std::size_t bands = 0;
    if (drawable_ > 0) {
      SortCellsBySteps(deepest.Depth);
      buffers_.CellBands.resize(std::max(buffers_.CellBands.size(), bands_));
      bands = bands_;
    }
    // The bands, those with the most cells first, then the slices of the
    // whole projection, which no band reads: threads done with the bands
    // take them while the last bands finish.
    const std::size_t slices =
        threads_ != nullptr ? (static_cast<std::size_t>(cells_.Count) + kProjectionSlice - 1) / kProjectionSlice : 1;
    std::vector<std::uint32_t> order(bands + slices);
    std::iota(order.begin(), order.end(), 0u);
    if (bands > 1) {
      std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(bands),
                       [&](std::uint32_t a, std::uint32_t b) { return CellsOfBand(a) > CellsOfBand(b); });
    }
    ForEachPiece(
        threads_, bands + slices,
        [&](std::size_t piece) {
          if (piece < bands) {
            PaintBand(piece);
            return;
          }
          const TPiece run = PieceOf(static_cast<std::size_t>(cells_.Count), slices, piece - bands);
          view_.TransformPoints(coords_ + 3 * run.First, projected_ + 3 * run.First,
                                static_cast<std::int32_t>(run.Last - run.First));
        },
        order.data());
    return deepest;
  }

 private:
  // Every cell's view. Also counts the drawable cells, those whose discs may
  // meet the drawing, and finds the largest least depth of any cell and the
  // least depth of a drawable one.
  void ViewCells() {
    const std::size_t cells = cells_.Cells();
    buffers_.CellViews.resize(cells);
    if (cells_.LastUnbounded) buffers_.CellViews[cells - 1] = UnboundedView();
    const std::size_t pieces = (cells + kCellsPerPiece - 1) / kCellsPerPiece;
    struct TFound {
      std::size_t Drawable = 0;
      std::int64_t Floor = kInt32Min, Bottom = kInt32Max;
    };
    std::vector<TFound> found(pieces);
    const std::size_t bounded = cells_.LastUnbounded ? cells - 1 : cells;
    ForEachPiece(threads_, pieces, [&](std::size_t piece) {
      const TPiece range = PieceOf(cells, pieces, piece);
      TFound here;
      for (std::size_t c = range.First; c < range.Last; ++c) {
        if (c < bounded) buffers_.CellViews[c] = CellViewOf(cells_.Boxes[c], view_, side_);
        const TCellView& v = buffers_.CellViews[c];
        here.Floor = std::max<std::int64_t>(here.Floor, v.DepthLo);
        if (!Drawable(v)) continue;
        ++here.Drawable;
        here.Bottom = std::min<std::int64_t>(here.Bottom, v.DepthLo);
      }
      found[piece] = here;
    });
    drawable_ = 0;
    floor_ = kInt32Min;
    bottom_ = kInt32Max;
    for (const TFound& f : found) {
      drawable_ += f.Drawable;
      floor_ = std::max(floor_, f.Floor);
      bottom_ = std::min(bottom_, f.Bottom);
    }
  }

  // The view of the cell of atoms not finite, from its atoms' own positions.
  TCellView UnboundedView() {
    std::int64_t x0 = kInt32Max, x1 = kInt32Min, y0 = kInt32Max, y1 = kInt32Min, d0 = kInt32Max, d1 = kInt32Min;
    TCellBandScratch scratch;
    const auto c = static_cast<std::uint32_t>(cells_.Cells() - 1);
    const std::int32_t* projected = ProjectedCell(c, scratch);
    for (std::size_t j = 0; j < cells_.First[c + 1] - cells_.First[c]; ++j) {
      const std::int32_t* a = projected + 3 * j;
      x0 = std::min<std::int64_t>(x0, a[0]);
      x1 = std::max<std::int64_t>(x1, a[0]);
      y0 = std::min<std::int64_t>(y0, a[1]);
      y1 = std::max<std::int64_t>(y1, a[1]);
      d0 = std::min<std::int64_t>(d0, a[2]);
      d1 = std::max<std::int64_t>(d1, a[2]);
    }
    return ViewOf(x0, x1, y0, y1, d0, d1, side_);
  }

  // Whether some disc with its box's edges in the view's ranges may be kept:
  // meet the drawing, with its right and bottom edges within 32 bits.
  bool Drawable(const TCellView& v) const {
    return v.Left0 < width_ && v.Top0 < height_ && v.Left1 > -side_ && v.Top1 > -side_ && v.Left0 <= maxEdge_ &&
           v.Top0 <= maxEdge_;
  }

  // The deepest atom, the later in the file among equals, over all atoms:
  // it lies in a cell whose depths can reach the largest least depth of any
  // cell, and only those cells' atoms are read.
  TDeepest Deepest() {
    const std::size_t cells = cells_.Cells();
    const std::size_t pieces = (cells + kCellsPerPiece - 1) / kCellsPerPiece;
    std::vector<TDeepest> found(pieces);
    ForEachPiece(threads_, pieces, [&](std::size_t piece) {
      const TPiece range = PieceOf(cells, pieces, piece);
      TDeepest here;
      TCellBandScratch scratch;
      for (std::size_t c = range.First; c < range.Last; ++c) {
        if (buffers_.CellViews[c].DepthHi < floor_) continue;
        const std::int32_t* projected = ProjectedCell(static_cast<std::uint32_t>(c), scratch);
        for (std::size_t j = cells_.First[c]; j < cells_.First[c + 1]; ++j) {
          here.Take(projected[3 * (j - cells_.First[c]) + 2], static_cast<std::int32_t>(cells_.Atoms[j]));
        }
      }
      found[piece] = here;
    });
    TDeepest all;
    for (const TDeepest& d : found) all.Take(d.Depth, d.Atom);
    return all;
  }

  // The steps of depths from top down to the least depth of a drawable
  // cell, and each band's drawable cells by the step that holds their nearest
  // depth, in cell order within a step: a cell is listed in every band its
  // discs' rows reach. Two passes over slices of the cells, a count and a
  // placing, as in a counting sort by (band, step).
  void SortCellsBySteps(std::int32_t top) {
    top_ = top;
    span_ = top_ - std::min<std::int64_t>(bottom_, top_) + 1;
    steps_ = std::min(span_, kMaxSteps);
    const auto steps = static_cast<std::size_t>(steps_);
    const std::size_t keys = bands_ * steps;
    const std::size_t cells = cells_.Cells();
    const std::size_t pieces =
        std::clamp<std::size_t>(kMaxCellCounters / keys, 1, (cells + kCellsPerPiece - 1) / kCellsPerPiece);
    std::vector<std::uint32_t> counts(pieces * keys, 0);
    // Calls visit(key) for each (band, step) list cell c goes in.
    const auto lists = [&](std::size_t c, const auto& visit) {
      const TCellView& v = buffers_.CellViews[c];
      if (!Drawable(v)) return;
      const std::int64_t first = std::max<std::int64_t>(v.Top0, 0) >> shift_;
      const std::int64_t last = std::min<std::int64_t>(v.Top1 + side_ - 1, height_ - 1) >> shift_;
      const auto step = static_cast<std::size_t>(StepOf(std::min<std::int64_t>(v.DepthHi, top_)));
      for (std::int64_t b = first; b <= last; ++b) visit(static_cast<std::size_t>(b) * steps + step);
    };
    ForEachPiece(threads_, pieces, [&](std::size_t piece) {
      const TPiece range = PieceOf(cells, pieces, piece);
      std::uint32_t* count = counts.data() + piece * keys;
      for (std::size_t c = range.First; c < range.Last; ++c) lists(c, [&](std::size_t key) { ++count[key]; });
    });
    // Each piece's first place in each list: lists in order, pieces in order within one.
    listStart_.assign(keys + 1, 0);
    std::uint32_t running = 0;
    for (std::size_t key = 0; key < keys; ++key) {
      listStart_[key] = running;
      for (std::size_t piece = 0; piece < pieces; ++piece) {
        std::uint32_t& c = counts[piece * keys + key];
        const std::uint32_t here = c;
        c = running;
        running += here;
      }
    }
    listStart_[keys] = running;
    buffers_.BandCells.resize(running);
    ForEachPiece(threads_, pieces, [&](std::size_t piece) {
      const TPiece range = PieceOf(cells, pieces, piece);
      std::uint32_t* next = counts.data() + piece * keys;
      for (std::size_t c = range.First; c < range.Last; ++c) {
        lists(c, [&](std::size_t key) { buffers_.BandCells[next[key]++] = static_cast<std::uint32_t>(c); });
      }
    });
  }

  // How many cells reach band b.
  std::uint32_t CellsOfBand(std::size_t b) const {
    const auto steps = static_cast<std::size_t>(steps_);
    return listStart_[(b + 1) * steps] - listStart_[b * steps];
  }

  // Step s holds depths StepBottom(s) .. StepTop(s).
  std::int64_t StepTop(std::int64_t s) const { return top_ - s * span_ / steps_; }
  std::int64_t StepBottom(std::int64_t s) const { return top_ - (s + 1) * span_ / steps_ + 1; }
  std::int64_t StepOf(std::int64_t depth) const {
    const std::int64_t below = top_ - depth;
    if (steps_ == span_) return below;
    std::int64_t s = below * steps_ / span_;
    while (s + 1 < steps_ && StepTop(s + 1) >= depth) ++s;
    while (s > 0 && StepTop(s) < depth) --s;
    return s;
  }

  // Band b on its own, step by step: at the start of each, the band's cells
  // whose nearest depth falls in it are passed over when nearer discs hide
  // every box they could have here, else opened: projected from the cells'
  // copy, each disc that reaches the band and is not hidden yet put with the
  // step of its depth. Then the step's discs are painted. No band waits for
  // another: each decides by its own rows.
  void PaintBand(std::size_t b) {
    TCellBandScratch& state = buffers_.CellBands[b];
    const auto rowBegin = static_cast<std::int32_t>(b << shift_);
    const auto rowEnd =
        static_cast<std::int32_t>(std::min<std::int64_t>((static_cast<std::int64_t>(b) + 1) << shift_, height_));
    TBandPainter painter(pixels_, coverage_, shape_, rowBegin, rowEnd);
    if (painter.Done()) return;
    TFillCache fills(shade_, discs_.ShadeCount);
    const auto hidden = painter.HiddenTest();
    const auto steps = static_cast<std::size_t>(steps_);
    if (state.Pending.size() < steps) state.Pending.resize(steps);
    for (std::size_t step = 0; step < steps; ++step) state.Pending[step].clear();
    for (std::size_t step = 0; step < steps; ++step) {
      const std::size_t list = b * steps + step;
      for (std::uint32_t k = listStart_[list]; k < listStart_[list + 1]; ++k) {
        const std::uint32_t c = buffers_.BandCells[k];
        const TCellView& v = buffers_.CellViews[c];
        if (step > 0 && hidden.AllHidden(v.Left0, v.Left1, v.Top0, v.Top1)) continue;
        Open(c, hidden, state);
      }
      const std::int64_t top = StepTop(static_cast<std::int64_t>(step));
      std::vector<TCellEntry>& entries = state.Pending[step];
      if (top == StepBottom(static_cast<std::int64_t>(step))) {
        PaintByBuckets(painter, fills, state, entries, hidden, top);
      } else {
        std::sort(entries.begin(), entries.end(),
                  [](const TCellEntry& x, const TCellEntry& y) { return x.Key < y.Key; });
        PaintInOrder(painter, fills, hidden, entries.data(), entries.size(), top);
      }
      if (painter.Done()) return;
    }
  }

  // Projects cell c and puts each of its discs that reaches the band and
  // nearer discs do not hide yet with the step of its depth.
  void Open(std::uint32_t c, const TBandPainter::THiddenTest& hidden, TCellBandScratch& state) const {
    const std::uint32_t first = cells_.First[c], count = cells_.First[c + 1] - first;
    const std::int32_t* projected = ProjectedCell(c, state);
    for (std::uint32_t j = 0; j < count; ++j) {
      const std::int32_t* a = projected + 3 * static_cast<std::size_t>(j);
      const std::int64_t offset = offset_[static_cast<std::size_t>(DepthIndexOf(a[2]))];
      const std::int64_t left = a[0] - offset, boxTop = a[1] - offset;
      if (!Kept(left, boxTop) || hidden(static_cast<std::int32_t>(left), static_cast<std::int32_t>(boxTop))) continue;
      const std::int64_t step = StepOf(a[2]);
      const std::uint64_t key =
          (static_cast<std::uint64_t>(StepTop(step) - a[2]) << 32) | (0xFFFFFFFFull - cells_.Atoms[first + j]);
      state.Pending[static_cast<std::size_t>(step)].push_back(
          {key, static_cast<std::int32_t>(left), static_cast<std::int32_t>(boxTop)});
    }
  }

  // The projection of cell c's atoms, into the band's own scratch. A cell
  // reaching several bands is projected by each: cheaper than fetching
  // another core's.
  const std::int32_t* ProjectedCell(std::uint32_t c, TCellBandScratch& state) const {
    const std::uint32_t first = cells_.First[c], count = cells_.First[c + 1] - first;
    state.Projected.resize(3 * static_cast<std::size_t>(count));
    view_.TransformPoints(cells_.Coords.data() + 3 * static_cast<std::size_t>(first), state.Projected.data(),
                          static_cast<std::int32_t>(count));
    return state.Projected.data();
  }

  // Paints entries [0, count) in their order, each unless hidden.
  void PaintInOrder(TBandPainter& painter, TFillCache& fills, const TBandPainter::THiddenTest& hidden,
                    const TCellEntry* entries, std::size_t count, std::int64_t top) const {
    for (std::size_t k = 0; k < count; ++k) {
      const TCellEntry& e = entries[k];
      if (hidden(e.Left, e.Top)) continue;
      const auto atom = static_cast<std::uint32_t>(0xFFFFFFFFull - (e.Key & 0xFFFFFFFFull));
      const auto depthIndex = DepthIndexOf(static_cast<std::int32_t>(top - static_cast<std::int64_t>(e.Key >> 32)));
      painter.Paint(e.Left, e.Top, [&] { return fills.Fill(discs_.Colors[atom], depthIndex); });
      if (painter.Done()) return;
    }
  }

  // The entries of a step of one depth, in buckets of neighbouring atoms
  // from the latest down; a bucket's entries are ordered only once those
  // that nearer discs hide by then are dropped. In a file in no order most
  // discs of a depth lie behind its first few, so few are left to order.
  void PaintByBuckets(TBandPainter& painter, TFillCache& fills, TCellBandScratch& state,
                      std::vector<TCellEntry>& entries, const TBandPainter::THiddenTest& hidden,
                      std::int64_t top) const {
    const std::size_t n = entries.size();
    if (n == 0) return;
    const auto atoms = static_cast<std::uint64_t>(cells_.Count);
    std::int32_t shift = 0;
    while ((atoms >> shift) > std::max<std::uint64_t>(1, n / kEntriesPerBucket)) ++shift;
    const auto buckets = static_cast<std::size_t>(((atoms - 1) >> shift) + 1);
    std::vector<std::uint32_t>& start = state.BucketStart;
    start.assign(buckets + 1, 0);
    const auto bucketOf = [&](const TCellEntry& e) {
      return static_cast<std::size_t>((0xFFFFFFFFull - (e.Key & 0xFFFFFFFFull)) >> shift);
    };
    for (const TCellEntry& e : entries) ++start[bucketOf(e) + 1];
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::vector<TCellEntry>& placed = state.Placed;
    placed.resize(n);
    std::vector<std::uint32_t>& next = state.BucketNext;
    next.assign(start.begin(), start.end() - 1);
    for (const TCellEntry& e : entries) placed[next[bucketOf(e)]++] = e;
    std::vector<TCellEntry>& left = state.Left;
    for (std::size_t b = buckets; b-- > 0;) {
      left.clear();
      for (std::uint32_t k = start[b]; k < start[b + 1]; ++k) {
        if (!hidden(placed[k].Left, placed[k].Top)) left.push_back(placed[k]);
      }
      std::sort(left.begin(), left.end(), [](const TCellEntry& x, const TCellEntry& y) { return x.Key < y.Key; });
      PaintInOrder(painter, fills, hidden, left.data(), left.size(), top);
      if (painter.Done()) return;
    }
  }

  bool Kept(std::int64_t left, std::int64_t top) const {
    return (left < width_) & (top < height_) & (left > -side_) & (top > -side_) & (left <= maxEdge_) &
           (top <= maxEdge_);
  }

  const TDiscsToPaint& discs_;
  const float* coords_;
  std::int32_t* projected_;
  const TAtomCells& cells_;
  const TAffineMatrix& view_;
  const TParallel* threads_;
  TPaintBuffers& buffers_;
  const TShadeState& shade_;
  TPixel* pixels_;
  std::int32_t side_;
  std::int32_t width_, height_;
  std::int64_t maxEdge_;
  std::int32_t shift_;
  std::size_t bands_;
  TDiscShape shape_;
  TCoverage coverage_;
  std::array<std::int64_t, kDepthLevels> offset_{};
  std::size_t drawable_ = 0;
  std::int64_t floor_ = kInt32Min, bottom_ = kInt32Max;
  std::int64_t top_ = 0, span_ = 1, steps_ = 1;
  std::vector<std::uint32_t> listStart_;  // band b's cells of step s from listStart_[b x steps + s]
};

}  // namespace

TCellView CellViewOf(const TCellBox& box, const TAffineMatrix& view, std::int32_t atomSize) {
  std::int64_t x0, x1, y0, y1, d0, d1;
  RowFloors(view.m[0], box, x0, x1);
  RowFloors(view.m[1], box, y0, y1);
  RowFloors(view.m[2], box, d0, d1);
  return ViewOf(x0, x1, y0, y1, d0, d1, atomSize);
}

bool CellsCanPaint(std::int32_t atomSize, const TAffineMatrix& view, const TRasterSurface& surface) {
  if (atomSize < 1 || surface.SurfaceWidth() < 1 || surface.SurfaceHeight() < 1) return false;
  for (const auto& row : view.m) {
    for (const float v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

void PaintFrontToBackByCells(const TDiscsToPaint& discs, const float* coords, std::int32_t* projected,
                             const TAtomCells& cells, const TAffineMatrix& view, TShadeState& shade,
                             TRasterSurface& surface, const TParallel* parallel, std::int32_t bandRows,
                             TPaintBuffers& buffers) {
  const TParallel* threads = UsesThreads(parallel) ? parallel : nullptr;
  TCellRedraw redraw(discs, coords, projected, cells, view, surface, threads, bandRows, buffers, shade);
  const TDeepest last = redraw.Paint();
  LeaveShadeOfLastDisc(discs, last.Atom, last.Depth, shade, surface);
}

}  // namespace vantrel
