#pragma once
// A stable counting pass over items [0, n) cut into slices of tiles:
// keys.Key(i, left, top, kept) is the item's group in [0, range), or
// negative to drop it, and place(i, position, left, top) puts it. Each slice
// counts its own items (CountSlice), one prefix sum turns the counts into
// each slice's first position per group (groups in order, slices in order
// within a group), and each slice places its items from there (PlaceSlices):
// the result is that of one pass in item order, whatever threads ran the
// slices.
//
// Keys also answer AllKept(tile): whether every item of the tile is kept,
// so that its items skip that test one by one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/Parallel.h"
#include "render/PaintBuffers.h"
#include "render/ParallelPieces.h"

namespace vantrel {

// Most slices a pass is cut into.
inline constexpr std::size_t kMaxSlices = 256;

// Items go in tiles; slices and their runs are whole tiles.
inline constexpr std::size_t kTile = std::size_t{1} << kTileShift;

inline std::size_t TilesOf(std::size_t n) { return (n + kTile - 1) >> kTileShift; }

// Calls visit(kept, i) for items [0, n) of tiles [tileFirst, tileLast), in
// order; kept is true_type for the items of a tile whose items are all kept.
template <class Keys, class Visit>
void ForTiles(const Keys& keys, std::size_t n, std::size_t tileFirst, std::size_t tileLast, const Visit& visit) {
  for (std::size_t t = tileFirst; t < tileLast; ++t) {
    const std::size_t first = t << kTileShift, last = std::min(first + kTile, n);
    if (keys.AllKept(t)) {
      for (std::size_t i = first; i < last; ++i) visit(std::true_type(), i);
    } else {
      for (std::size_t i = first; i < last; ++i) visit(std::false_type(), i);
    }
  }
}

// Counts slice s's items into its row of range counters.
template <class Keys>
void CountSlice(const Keys& keys, std::size_t n, std::size_t slices, std::size_t s, std::size_t range,
                std::uint32_t* counts) {
  std::uint32_t* row = counts + s * range;
  std::fill(row, row + range, 0u);
  const TPiece piece = PieceOf(TilesOf(n), slices, s);
  ForTiles(keys, n, piece.First, piece.Last, [&](auto kept, std::size_t i) {
    std::int64_t left, top;
    const std::int64_t key = keys.Key(i, left, top, kept);
    if (key >= 0) ++row[key];
  });
}

// Turns the counts into first positions; starts, when given, receives each
// group's first position and the total (range + 1 of them). Returns the total.
std::uint32_t PrefixSum(std::size_t slices, std::size_t range, std::uint32_t* counts, std::uint32_t* starts);

// Places slice s's items from its row of first positions, on parallel's threads.
template <class Keys, class Place>
void PlaceSlices(const TParallel* parallel, std::size_t n, std::size_t slices, std::size_t range, std::uint32_t* counts,
                 const Keys& keys, const Place& place) {
  const std::size_t tiles = TilesOf(n);
  ForEachPiece(parallel, slices, [&](std::size_t s) {
    const Keys k = keys;
    std::uint32_t* cursor = counts + s * range;
    const TPiece piece = PieceOf(tiles, slices, s);
    ForTiles(k, n, piece.First, piece.Last, [&](auto kept, std::size_t i) {
      std::int64_t left, top;
      const std::int64_t key = k.Key(i, left, top, kept);
      if (key >= 0) place(i, cursor[key]++, left, top);
    });
  });
}

// The whole pass. ready(total) runs before anything is placed, and not at
// all when nothing is kept; returns the total.
template <class Keys, class Ready, class Place>
std::uint32_t CountingPass(const TParallel* parallel, std::size_t n, std::size_t slices, std::size_t range,
                           std::vector<std::uint32_t>& counts, std::uint32_t* starts, const Keys& keys,
                           const Ready& ready, const Place& place) {
  counts.resize(slices * range);
  ForEachPiece(parallel, slices, [&](std::size_t s) {
    const Keys k = keys;
    CountSlice(k, n, slices, s, range, counts.data());
  });
  const std::uint32_t total = PrefixSum(slices, range, counts.data(), starts);
  if (total == 0) return 0;
  ready(total);
  PlaceSlices(parallel, n, slices, range, counts.data(), keys, place);
  return total;
}

// Slices of tiles for n items and groups of range.
std::size_t SlicesFor(const TParallel* parallel, std::size_t n, std::size_t range);

}  // namespace vantrel
