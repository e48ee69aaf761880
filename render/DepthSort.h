#pragma once
// Orders over projected (x, y, depth) triples, atom k's at 3k .. 3k+2:
// ascending depth (the unclamped value), atoms of equal depth in file order.
//
// BubbleSortOrder is the definition; SortDiscs gives the same order with a
// stable counting sort in slices (per-slice counts, one prefix sum, so the
// slices may run on any threads and the order cannot depend on them), and
// keeps only the discs a redraw can paint, grouped by the band of rows each
// starts in.

#include <cstdint>
#include <vector>

#include "core/Parallel.h"
#include "render/PaintBuffers.h"

namespace vantrel {

// The early-stopping bubble sort: entries are 3 x atom number; about count^2 / 2
// comparisons at worst.
std::vector<std::int32_t> BubbleSortOrder(const std::int32_t* projected, std::int32_t count);

// The same order by SortDiscs, every atom kept; on parallel's threads when given.
std::vector<std::int32_t> DepthOrder(const std::int32_t* projected, std::int32_t count,
                                     const TParallel* parallel = nullptr);

// Which discs a redraw paints. The disc of an atom is the box of Side pixels
// that DrawAtom draws, moved up and left by AtomBoxOffset; it is kept when the
// box meets the Width x Height drawing and its right and bottom edges fit 32
// bits (DrawAtom skips a box beyond them). Its band is the band of 2^BandShift
// rows that holds its first row on the drawing. With Side, Width or Height
// below 1 no disc is kept.
struct TDiscLayout {
  std::int32_t Side = 1;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t BandShift = 30;
  std::int32_t Bands = 1;
  bool KeepAll = false;  // keep every atom, one band: the plain depth order
};

// The kept discs in the entries, ascending depth, then ascending band, then
// file order; a painter walks them backwards, nearest first. Runs of one
// depth come in ascending depth; the discs of run r in band b are entries
// Starts[r * Bands + b] .. Starts[r * Bands + b + 1] - 1.
struct TDiscOrder {
  std::int32_t Bands = 1;  // fewer than asked when the depths span too widely
  std::int32_t Runs = 0;
  const std::uint32_t* Starts = nullptr;       // Runs * Bands + 1 of them
  const std::int32_t* RunDepthIndex = nullptr;  // each run's depth clamped to 0..15
  const TTileBox* Tiles = nullptr;              // the box of every tile of the atoms
  std::uint32_t Discs = 0;
  // The atom the back-to-front order ends with, over all atoms kept or not
  // (-1 when there are none), and its depth.
  std::int32_t LastAtom = -1;
  std::int32_t LastDepth = 0;
};

// Sorts the count atoms' discs into entries (scratch is used for depths that
// span more than 2^16). A disc is a TPackedDisc when every kept disc's Left
// and Top fit 16 bits (Width and Height + Side - 2 below 2^16), else its atom
// number alone. Allocates only where the buffers must grow; raises
// std::bad_alloc when they cannot.
TDiscOrder SortDiscs(const std::int32_t* projected, std::int32_t count, const TDiscLayout& layout,
                     const TParallel* parallel, TBuffer<TPackedDisc>& entries, TBuffer<TPackedDisc>& scratch,
                     TPaintBuffers& buffers);
TDiscOrder SortDiscs(const std::int32_t* projected, std::int32_t count, const TDiscLayout& layout,
                     const TParallel* parallel, TBuffer<std::uint32_t>& entries, TBuffer<std::uint32_t>& scratch,
                     TPaintBuffers& buffers);

// Whether a layout's discs fit TPackedDisc (a layout without discs does not).
bool PacksDiscs(const TDiscLayout& layout);

}  // namespace vantrel
