/*
 * Sorts atoms into the cells of a grid with one counting pass and gives each cell that holds atoms
 * its box. The finite atoms' bounds fix the grid, the grid turns each atom into a key, and the
 * pass writes atom numbers and coordinates at positions ordered by key. The boxes are computed
 * from that reordered copy, so they must come after the pass.
 */
#include "render/AtomCells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "render/CountingPass.h"
#include "render/ParallelPieces.h"

namespace vantrel {
namespace {

// Cells along one axis at most: beyond it a long thin molecule gets longer cells.
constexpr std::int64_t kMaxCellsPerAxis = 1024;
// A scan on threads takes one slice per full 65536 atoms: 200000 atoms give 3, fewer than 131072
// give 1.
constexpr std::size_t kBoundsSlice = std::size_t{1} << 16;
constexpr std::size_t kBoxesPerPiece = 1024;

bool Finite(const float* a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

struct TGrid {
  std::array<double, 3> Min{}, Scale{};  // cell index along an axis: floor((v - Min) x Scale)
  std::array<std::int64_t, 3> Dims{1, 1, 1};
  std::int64_t Cells() const { return Dims[0] * Dims[1] * Dims[2]; }
};

// The finite atoms' bounds, and a grid of about count / atomsPerCell cells
// over them, as near cubic as the extents allow.
TGrid GridFor(const float* coords, std::size_t n, const TParallel* parallel, std::int32_t atomsPerCell) {
  const std::size_t slices = UsesThreads(parallel) ? std::max<std::size_t>(1, n / kBoundsSlice) : 1;
  std::vector<TCellBox> sliceBoxes(slices);
  ForEachPiece(parallel, slices, [&](std::size_t s) {
    // The box starts inside out, so the first finite atom sets both ends; a slice with none leaves
    // it so and changes nothing when the slices are merged.
    TCellBox b{
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
        {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
         std::numeric_limits<float>::lowest()}};
    const TPiece piece = PieceOf(n, slices, s);
    for (std::size_t i = piece.First; i < piece.Last; ++i) {
      const float* a = coords + 3 * i;
      if (!Finite(a)) continue;
      for (int k = 0; k < 3; ++k) {
        b.Min[k] = std::min(b.Min[k], a[k]);
        b.Max[k] = std::max(b.Max[k], a[k]);
      }
    }
    sliceBoxes[s] = b;
  });
  TGrid grid;
  std::array<double, 3> extent{};
  for (int k = 0; k < 3; ++k) {
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    for (const TCellBox& b : sliceBoxes) {
      lo = std::min(lo, static_cast<double>(b.Min[k]));
      hi = std::max(hi, static_cast<double>(b.Max[k]));
    }
    grid.Min[k] = lo;
    // With no finite atom hi stays below lo, and the extent becomes 0 rather than negative.
    extent[k] = hi > lo ? hi - lo : 0;
  }
  // The side h of a cell: the volume of the axes with extent over the cells wanted.
  const double wanted = std::max<double>(1, static_cast<double>(n) / std::max(atomsPerCell, 1));
  double volume = 1;
  int axes = 0;
  for (const double e : extent) {
    if (e > 0 && std::isfinite(e)) {
      volume *= e;
      ++axes;
    }
  }
  if (axes == 0) return grid;
  // The root's degree is the number of axes with extent, so flat molecules work too: 6400 atoms at
  // 64 a cell over 10 x 10 x 0 want 100 cells, which makes the side 1 and the grid 10 x 10 x 1.
  const double side = std::pow(volume / wanted, 1.0 / axes);
  for (int k = 0; k < 3; ++k) {
    if (!(extent[k] > 0 && std::isfinite(extent[k]) && side > 0)) continue;
    const double cells = std::round(extent[k] / side);
    // An axis much thinner than the side rounds to 0 cells and is raised to 1; Scale must use the
    // clamped number.
    grid.Dims[k] = static_cast<std::int64_t>(std::clamp(cells, 1.0, static_cast<double>(kMaxCellsPerAxis)));
    grid.Scale[k] = static_cast<double>(grid.Dims[k]) / extent[k];
  }
  return grid;
}

// The counting pass's keys: each atom's cell, the atoms not finite after all cells.
struct TCellKeys {
  const float* Coords;
  TGrid Grid;
  bool AllKept(std::size_t) const { return true; }
  template <bool kKept>
  std::int64_t Key(std::size_t i, std::int64_t&, std::int64_t&, std::bool_constant<kKept>) const {
    const float* a = Coords + 3 * i;
    // Has to come before the cast to an integer below, which is undefined for NaN and infinity.
    if (!Finite(a)) return Grid.Cells();
    std::int64_t cell = 0;
    for (int k = 2; k >= 0; --k) {
      const double at = (static_cast<double>(a[k]) - Grid.Min[k]) * Grid.Scale[k];
      // An atom on the upper bound scales to about Dims, one past the last index; the clamp puts
      // it in the last cell.
      const auto index = std::clamp<std::int64_t>(static_cast<std::int64_t>(at), 0, Grid.Dims[k] - 1);
      // x runs fastest: in a 4 x 3 x 2 grid the indices (1, 2, 1) give 1, then 1 x 3 + 2 = 5, then
      // 5 x 4 + 1 = 21.
      cell = cell * Grid.Dims[k] + index;
    }
    return cell;
  }
};

}  // namespace

void BuildAtomCells(const float* coords, std::int32_t count, TAtomCells& cells, const TParallel* parallel,
                    std::int32_t atomsPerCell) {
  cells = TAtomCells();
  if (coords == nullptr || count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  const TParallel* threads = UsesThreads(parallel) ? parallel : nullptr;
  const TCellKeys keys{coords, GridFor(coords, n, threads, atomsPerCell)};
  const auto range = static_cast<std::size_t>(keys.Grid.Cells() + 1);
  GrowUnwritten(cells.Atoms, n);
  GrowUnwritten(cells.Coords, 3 * n);
  std::vector<std::uint32_t> counts;
  std::vector<std::uint32_t> starts(range + 1);
  std::uint32_t* atoms = cells.Atoms.data();
  float* copy = cells.Coords.data();
  CountingPass(
      threads, n, SlicesFor(threads, n, range), range, counts, starts.data(), keys, [](std::uint32_t) {},
      [&](std::size_t i, std::uint32_t position, std::int64_t, std::int64_t) {
        atoms[position] = static_cast<std::uint32_t>(i);
        std::copy(coords + 3 * i, coords + 3 * i + 3, copy + 3 * static_cast<std::size_t>(position));
      });
  // The cells that hold atoms, each with its box.
  for (std::size_t c = 0; c < range; ++c) {
    // Empty cells are dropped: starts of 0, 3, 3, 5 leave 0 and 3 in First, and the end added
    // below makes it 0, 3, 5.
    if (starts[c + 1] > starts[c]) cells.First.push_back(starts[c]);
  }
  cells.First.push_back(static_cast<std::uint32_t>(n));
  // Atoms not finite have the highest key, so when there are some, theirs is the last cell kept.
  cells.LastUnbounded = starts[range] > starts[range - 1];
  cells.Boxes.resize(cells.First.size() - 1);
  const std::size_t pieces = (cells.Boxes.size() + kBoxesPerPiece - 1) / kBoxesPerPiece;
  ForEachPiece(threads, pieces, [&](std::size_t piece) {
    const TPiece run = PieceOf(cells.Boxes.size(), pieces, piece);
    for (std::size_t c = run.First; c < run.Last; ++c) {
      TCellBox b{{copy[3 * cells.First[c]], copy[3 * cells.First[c] + 1], copy[3 * cells.First[c] + 2]}, {}};
      std::copy(b.Min, b.Min + 3, b.Max);
      for (std::size_t j = cells.First[c] + 1; j < cells.First[c + 1]; ++j) {
        for (int k = 0; k < 3; ++k) {
          b.Min[k] = std::min(b.Min[k], copy[3 * j + k]);
          b.Max[k] = std::max(b.Max[k], copy[3 * j + k]);
        }
      }
      cells.Boxes[c] = b;
    }
  });
  // Set last: if an allocation throws earlier, Source and Count still hold their reset values and
  // BuiltFrom matches nothing.
  cells.Source = coords;
  cells.Count = count;
}

}  // namespace vantrel
