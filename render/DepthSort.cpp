#include "render/DepthSort.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "render/AtomShading.h"
#include "render/ParallelPieces.h"

namespace vantrel {
namespace {

// Atoms per slice of a pass when threads share it: enough that a task's start
// and its counters cost little beside it, few enough that every thread gets
// several slices.
constexpr std::size_t kSliceAtoms = std::size_t{1} << 13;
constexpr std::size_t kMaxSlices = 256;
// (depth, band) groups one counting pass may have; wider depth ranges drop
// the bands, and wider still are sorted by two 16-bit radix passes.
constexpr std::int64_t kMaxKeys = std::int64_t{1} << 16;
// The counters of all slices together, 8 MiB: fewer slices when they would be more.
constexpr std::size_t kMaxCounters = std::size_t{1} << 21;

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

struct TSliceSummary {
  std::int32_t Lo = kInt32Max;
  std::int32_t Hi = std::numeric_limits<std::int32_t>::min();
  std::uint32_t Kept = 0;
  std::int32_t Deepest = std::numeric_limits<std::int32_t>::min();
  std::int32_t DeepestAtom = -1;  // the last atom of depth Deepest
};

// The depth clamped to 0..15 without a branch: depths on either side of the
// limits are common and would mispredict.
inline std::size_t DepthIndex(std::int32_t depth) {
  const std::int32_t low = depth < 0 ? 0 : depth;
  return static_cast<std::size_t>(low > kDepthLevels - 1 ? kDepthLevels - 1 : low);
}

// Which atoms' discs are kept, where their boxes lie and their group in a
// counting pass. Held by value in each task, so its fields live in registers.
struct TDiscKeys {
  explicit TDiscKeys(const std::int32_t* projected, const TDiscLayout& layout)
      : P(projected),
        KeepAll(layout.KeepAll),
        Side(layout.Side),
        Width(layout.Width),
        Height(layout.Height),
        MaxEdge(kInt32Max - static_cast<std::int64_t>(layout.Side)),
        Shift(layout.BandShift) {
    for (std::int32_t d = 0; d < 16; ++d) Offset[static_cast<std::size_t>(d)] = AtomBoxOffset(layout.Side, d);
    // No disc, or no drawing: a width below every left edge keeps nothing.
    if (Side < 1 || Width < 1 || Height < 1) Width = std::numeric_limits<std::int64_t>::min();
  }

  bool KeepsAny() const { return KeepAll || Width != std::numeric_limits<std::int64_t>::min(); }

  // Whether atom i's disc is painted, and its box's left and top edges.
  bool Keep(std::size_t i, std::int64_t& left, std::int64_t& top) const {
    const std::int32_t* a = P + 3 * i;
    const std::int64_t offset = Offset[DepthIndex(a[2])];
    left = a[0] - offset;
    top = a[1] - offset;
    return KeepAll || Inside(left, left, top, top);
  }

  // Whether boxes with left edges in [left0, left1] and top edges in [top0,
  // top1] meet the drawing and have their right and bottom edges within 32 bits.
  bool Inside(std::int64_t left0, std::int64_t left1, std::int64_t top0, std::int64_t top1) const {
    return (left1 < Width) & (top1 < Height) & (left0 > -Side) & (top0 > -Side) & (left1 <= MaxEdge) &
           (top1 <= MaxEdge);
  }

  // Whether every disc of a tile is kept, at whatever depth each lies: then
  // its atoms skip the test one by one.
  bool AllKept(std::size_t tile) const {
    const TTileBox& b = Tiles[tile];
    return KeepAll || Inside(b.MinX - Offset[15], b.MaxX - Offset[0], b.MinY - Offset[15], b.MaxY - Offset[0]);
  }

  // The group of atom i in a pass over (depth - Lo) x Bands + band; -1 when
  // its disc is not kept. With kept true the disc is known to be kept.
  template <bool kKept>
  std::int64_t Key(std::size_t i, std::int64_t& left, std::int64_t& top, std::bool_constant<kKept>) const {
    const std::int32_t* a = P + 3 * i;
    const std::int64_t offset = Offset[DepthIndex(a[2])];
    left = a[0] - offset;
    top = a[1] - offset;
    const std::int64_t key = (a[2] - Lo) * Bands + (std::max<std::int64_t>(top, 0) >> Shift);
    if constexpr (kKept) {
      return key;
    } else {
      return KeepAll || Inside(left, left, top, top) ? key : -1;
    }
  }

  const std::int32_t* P;
  const TTileBox* Tiles = nullptr;
  bool KeepAll;
  std::int64_t Side, Width, Height, MaxEdge;
  std::int32_t Shift;
  std::int64_t Lo = 0, Bands = 1;
  std::array<std::int64_t, 16> Offset{};
};

void Put(TPackedDisc& e, std::size_t atom, std::int64_t left, std::int64_t top, std::int64_t bias) {
  e = {static_cast<std::uint32_t>(atom), static_cast<std::uint16_t>(left + bias),
       static_cast<std::uint16_t>(top + bias)};
}
void Put(std::uint32_t& e, std::size_t atom, std::int64_t, std::int64_t, std::int64_t) {
  e = static_cast<std::uint32_t>(atom);
}
std::uint32_t AtomOf(const TPackedDisc& e) { return e.Atom; }
std::uint32_t AtomOf(std::uint32_t e) { return e; }

// Items go in tiles; slices and their runs are whole tiles.
constexpr std::size_t kTile = std::size_t{1} << kTileShift;

std::size_t TilesOf(std::size_t n) { return (n + kTile - 1) >> kTileShift; }

// Calls visit(kept, i) for items [0, n) of tiles [tileFirst, tileLast), in
// order; kept is true_type for the items of a tile whose discs are all kept.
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

// A stable counting pass over items [0, n) cut into slices of tiles:
// keys.Key(i, left, top, kept) is the item's group in [0, range), or
// negative to drop it, and place(i, position, left, top) puts it. Each slice
// counts its own items (CountSlice), one prefix sum turns the counts into
// each slice's first position per group (groups in order, slices in order
// within a group), and each slice places its items from there (PlaceSlices):
// the result is that of one pass in item order, whatever threads ran the
// slices.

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
std::uint32_t PrefixSum(std::size_t slices, std::size_t range, std::uint32_t* counts, std::uint32_t* starts) {
  std::uint32_t running = 0;
  for (std::size_t key = 0; key < range; ++key) {
    if (starts != nullptr) starts[key] = running;
    for (std::size_t r = 0; r < slices; ++r) {
      std::uint32_t& c = counts[r * range + key];
      const std::uint32_t here = c;
      c = running;
      running += here;
    }
  }
  if (starts != nullptr) starts[range] = running;
  return running;
}

template <class Keys, class Place>
void PlaceSlices(const TParallel* parallel, std::size_t n, std::size_t slices, std::size_t range,
                 std::uint32_t* counts, const Keys& keys, const Place& place) {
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
std::size_t SlicesFor(const TParallel* parallel, std::size_t n, std::size_t range) {
  if (!UsesThreads(parallel)) return 1;
  const std::size_t wanted = std::clamp<std::size_t>(n / kSliceAtoms, 1, kMaxSlices);
  return std::clamp<std::size_t>(kMaxCounters / range, 1, std::min(wanted, TilesOf(n)));
}

// A radix digit of depth - Lo for the entries of the first radix pass.
template <class TEntry>
struct TDigitKeys {
  const std::int32_t* P;
  const TEntry* Entries;
  std::int64_t Lo;
  bool AllKept(std::size_t) const { return true; }
  template <bool kKept>
  std::int64_t Key(std::size_t i, std::int64_t&, std::int64_t&, std::bool_constant<kKept>) const {
    const auto offset =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(P[3 * static_cast<std::size_t>(AtomOf(Entries[i])) + 2]) - Lo);
    return offset >> 16;
  }
};

// The low radix digit of depth - Lo of the kept discs.
struct TLowDigit {
  TDiscKeys Keys;
  bool AllKept(std::size_t tile) const { return Keys.AllKept(tile); }
  template <bool kKept>
  std::int64_t Key(std::size_t i, std::int64_t& left, std::int64_t& top, std::bool_constant<kKept>) const {
    if (!Keys.Keep(i, left, top)) return -1;
    return (Keys.P[3 * i + 2] - Keys.Lo) & 0xFFFF;
  }
};

// Counting while the summary is taken, in a window of depths guessed from
// the last redraw: keys.Lo and keys.Bands set, Span depths from keys.Lo.
struct TWindow {
  std::size_t Slices, Range;
  std::int64_t Span;
  std::uint32_t* Counts;
};

// The keys of a window pass: -1 for a disc not kept, -2 for a kept disc
// whose depth lies outside the window, on either side.
struct TWindowKeys {
  TDiscKeys Keys;
  std::int64_t Span;
  bool AllKept(std::size_t tile) const { return Keys.AllKept(tile); }
  template <bool kKept>
  std::int64_t Key(std::size_t i, std::int64_t& left, std::int64_t& top, std::bool_constant<kKept>) const {
    if (!kKept && !Keys.Keep(i, left, top)) return -1;
    const auto within = static_cast<std::uint64_t>(Keys.P[3 * i + 2] - Keys.Lo) < static_cast<std::uint64_t>(Span);
    return within ? Keys.Key(i, left, top, std::true_type()) : -2;
  }
};

// Over slices of tiles of the atoms: the smallest and largest depth (of the
// kept discs only when keptOnly), the kept discs and the atom drawn last.
// Without keptOnly it also records each tile's box of positions in tiles,
// and with a window it counts the kept discs into it as well, each tile while
// its atoms are still in the cache; Kept is then the discs outside it.
TSliceSummary Summary(const TDiscKeys& keys, std::size_t n, const TParallel* parallel, bool keptOnly,
                      TTileBox* tiles, const TWindow* window = nullptr) {
  const std::size_t tileCount = TilesOf(n);
  const std::size_t slices = window != nullptr ? window->Slices : SlicesFor(parallel, n, 1);
  std::array<TSliceSummary, kMaxSlices> summaries;
  ForEachPiece(parallel, slices, [&](std::size_t s) {
    const TDiscKeys k = keys;
    const std::int32_t* p = k.P;
    // Scalars, not the summary's fields, so they stay in registers; no
    // branches, as many atoms share the largest depth.
    std::int32_t lo = kInt32Max, hi = std::numeric_limits<std::int32_t>::min();
    std::int32_t deepest = std::numeric_limits<std::int32_t>::min(), deepestAtom = -1;
    std::uint32_t kept = 0;
    const TPiece piece = PieceOf(tileCount, slices, s);
    std::uint32_t* row = nullptr;
    TWindowKeys windowKeys{k, 0};
    if (window != nullptr) {
      row = window->Counts + s * window->Range;
      std::fill(row, row + window->Range, 0u);
      windowKeys.Span = window->Span;
    }
    for (std::size_t t = piece.First; t < piece.Last; ++t) {
      const std::size_t first = t << kTileShift, last = std::min(first + kTile, n);
      std::int32_t minX = kInt32Max, maxX = std::numeric_limits<std::int32_t>::min(), minY = minX, maxY = maxX;
      const bool tileKept = keptOnly && k.AllKept(t);
      for (std::size_t i = first; i < last; ++i) {
        const std::int32_t* a = p + 3 * i;
        const std::int32_t depth = a[2];
        const bool deeper = depth >= deepest;
        deepest = deeper ? depth : deepest;
        deepestAtom = deeper ? static_cast<std::int32_t>(i) : deepestAtom;
        if (keptOnly) {
          std::int64_t left, top;
          const bool keep = tileKept || k.Keep(i, left, top);
          lo = keep && depth < lo ? depth : lo;
          hi = keep && depth > hi ? depth : hi;
          kept += keep ? 1u : 0u;
        } else {
          lo = std::min(lo, depth);
          hi = std::max(hi, depth);
          minX = std::min(minX, a[0]);
          maxX = std::max(maxX, a[0]);
          minY = std::min(minY, a[1]);
          maxY = std::max(maxY, a[1]);
        }
      }
      if (!keptOnly) tiles[t] = {minX, maxX, minY, maxY};
      if (window != nullptr) {
        ForTiles(windowKeys, n, t, t + 1, [&](auto keep, std::size_t i) {
          std::int64_t left, top;
          const std::int64_t key = windowKeys.Key(i, left, top, keep);
          if (key >= 0) ++row[key];
          kept += key == -2 ? 1u : 0u;
        });
      }
    }
    summaries[s] = {lo, hi, kept, deepest, deepestAtom};
  });
  TSliceSummary all;
  for (std::size_t s = 0; s < slices; ++s) {
    const TSliceSummary& sum = summaries[s];
    if (sum.Deepest >= all.Deepest) {  // a later slice's atoms come later in the file
      all.Deepest = sum.Deepest;
      all.DeepestAtom = sum.DeepestAtom;
    }
    all.Lo = std::min(all.Lo, sum.Lo);
    all.Hi = std::max(all.Hi, sum.Hi);
    all.Kept += sum.Kept;
  }
  return all;
}

// The depth index of each run of depths lo, lo + 1, ... of span runs.
void SetRunDepthIndices(TPaintBuffers& buffers, std::int64_t lo, std::int64_t span) {
  buffers.RunDepthIndex.resize(static_cast<std::size_t>(span));
  for (std::int64_t r = 0; r < span; ++r) {
    buffers.RunDepthIndex[static_cast<std::size_t>(r)] =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(lo + r, 0, 15));
  }
}

template <class TEntry>
TDiscOrder Sort(const std::int32_t* p, std::int32_t count, const TDiscLayout& layout, const TParallel* parallel,
                TBuffer<TEntry>& entries, TBuffer<TEntry>& scratch, TPaintBuffers& buffers) {
  TDiscOrder order;
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  if (n == 0) return order;
  TDiscKeys keys(p, layout);

  // What the depths span, and the atom drawn last: over all atoms first, as
  // that pass is the lightest; among the kept discs alone only when all
  // atoms span too many depths (a view zoomed far in).
  buffers.Tiles.resize(TilesOf(n));
  keys.Tiles = buffers.Tiles.data();
  const std::int64_t wanted = layout.KeepAll ? 1 : std::max(layout.Bands, 1);
  const std::int64_t bias = static_cast<std::int64_t>(layout.Side) - 1;
  TEntry* out = nullptr;
  const auto put = [&](std::size_t i, std::uint32_t position, std::int64_t left, std::int64_t top) {
    Put(out[position], i, left, top, bias);
  };

  // A redraw mostly sees the depths of the last one: the discs are counted
  // in a window around those while the depths are surveyed, and counted
  // again only when one lies outside.
  const std::int64_t guessSpan = static_cast<std::int64_t>(buffers.GuessHi) - buffers.GuessLo + 1;
  const std::int64_t margin = std::max<std::int64_t>(4, guessSpan / 4);
  const std::int64_t windowSpan = guessSpan + 2 * margin;
  bool counted = false;
  TSliceSummary all;
  if (wanted == 1) keys.Shift = 62;  // every top below 2^62: band 0
  if (keys.KeepsAny() && guessSpan > 0 && windowSpan * wanted <= kMaxKeys) {
    keys.Lo = buffers.GuessLo - margin;
    keys.Bands = wanted;
    const auto range = static_cast<std::size_t>(windowSpan * wanted);
    const std::size_t slices = SlicesFor(parallel, n, range);
    buffers.Counts.resize(slices * range);
    const TWindow window{slices, range, windowSpan, buffers.Counts.data()};
    all = Summary(keys, n, parallel, false, buffers.Tiles.data(), &window);
    counted = all.Kept == 0;
    if (counted) {
      buffers.Starts.resize(range + 1);
      const std::uint32_t kept = PrefixSum(slices, range, buffers.Counts.data(), buffers.Starts.data());
      order.Bands = static_cast<std::int32_t>(wanted);
      order.Discs = kept;
      if (kept > 0) {
        GrowUnwritten(entries, kept);
        out = entries.data();
        PlaceSlices(parallel, n, slices, range, buffers.Counts.data(), keys, put);
      }
      order.Runs = static_cast<std::int32_t>(windowSpan);
      SetRunDepthIndices(buffers, keys.Lo, windowSpan);
    }
  } else {
    all = Summary(keys, n, parallel, false, buffers.Tiles.data());
  }
  order.LastAtom = all.DeepestAtom;
  order.LastDepth = all.Deepest;
  order.Tiles = buffers.Tiles.data();
  if (!keys.KeepsAny()) return order;
  // The next guess: these depths, of all atoms while they fit.
  buffers.GuessLo = all.Lo;
  buffers.GuessHi = all.Hi;
  if (counted) {
    order.Starts = buffers.Starts.data();
    order.RunDepthIndex = buffers.RunDepthIndex.data();
    return order;
  }
  if ((static_cast<std::int64_t>(all.Hi) - all.Lo + 1) * wanted > kMaxKeys) {
    all = Summary(keys, n, parallel, true, nullptr);
    if (all.Kept == 0) return order;
    buffers.GuessLo = all.Lo;
    buffers.GuessHi = all.Hi;
  }

  const std::int64_t span = static_cast<std::int64_t>(all.Hi) - all.Lo + 1;
  std::int64_t bands = layout.KeepAll ? 1 : std::max(layout.Bands, 1);
  if (span * bands > kMaxKeys) bands = 1;
  order.Bands = static_cast<std::int32_t>(bands);
  keys.Lo = all.Lo;
  keys.Bands = bands;
  if (bands == 1) keys.Shift = 62;

  if (span <= kMaxKeys) {
    const auto range = static_cast<std::size_t>(span * bands);
    buffers.Starts.resize(range + 1);
    const std::uint32_t kept = CountingPass(
        parallel, n, SlicesFor(parallel, n, range), range, buffers.Counts, buffers.Starts.data(), keys,
        [&](std::uint32_t total) {
          GrowUnwritten(entries, total);
          out = entries.data();
        },
        put);
    order.Discs = kept;
    if (kept == 0) return order;
    order.Runs = static_cast<std::int32_t>(span);
    SetRunDepthIndices(buffers, all.Lo, span);
  } else {
    // Two passes on the 16-bit halves of depth - Lo, the low half first; each
    // pass is stable, so the second leaves equal depths in file order. Rare:
    // the kept depths span more than 2^16.
    constexpr std::size_t kDigits = std::size_t{1} << 16;
    order.Discs = all.Kept;
    GrowUnwritten(entries, all.Kept);
    out = entries.data();
    GrowUnwritten(scratch, all.Kept);
    TEntry* const low = scratch.data();
    keys.Bands = 0;
    const auto ready = [](std::uint32_t) {};
    CountingPass(parallel, n, SlicesFor(parallel, n, kDigits), kDigits, buffers.Counts, nullptr, TLowDigit{keys},
                 ready, [&](std::size_t i, std::uint32_t position, std::int64_t left, std::int64_t top) {
                   Put(low[position], i, left, top, bias);
                 });
    CountingPass(parallel, all.Kept, SlicesFor(parallel, all.Kept, kDigits), kDigits, buffers.Counts, nullptr,
                 TDigitKeys<TEntry>{p, low, all.Lo}, ready,
                 [&](std::size_t i, std::uint32_t position, std::int64_t, std::int64_t) { out[position] = low[i]; });
    // One band, so runs need only part where the tint changes: depths below 1
    // paint alike, as do those of 15 and above.
    order.Runs = 16;
    buffers.Starts.resize(17);
    buffers.RunDepthIndex.resize(16);
    for (std::int32_t d = 0; d < 16; ++d) {
      buffers.RunDepthIndex[static_cast<std::size_t>(d)] = d;
      const TEntry* first = std::partition_point(out, out + all.Kept, [&](const TEntry& e) {
        return p[3 * static_cast<std::size_t>(AtomOf(e)) + 2] < d;
      });
      buffers.Starts[static_cast<std::size_t>(d)] = d == 0 ? 0 : static_cast<std::uint32_t>(first - out);
    }
    buffers.Starts[16] = all.Kept;
  }
  order.Starts = buffers.Starts.data();
  order.RunDepthIndex = buffers.RunDepthIndex.data();
  return order;
}

}  // namespace

std::vector<std::int32_t> BubbleSortOrder(const std::int32_t* projected, std::int32_t count) {
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  std::vector<std::int32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(3 * i);
  const auto key = [&](std::int32_t e) { return projected[e + 2]; };
  for (std::size_t pass = 1; pass < n; ++pass) {
    bool swapped = false;
    for (std::size_t i = 0; i + pass < n; ++i) {
      if (key(order[i]) > key(order[i + 1])) {
        std::swap(order[i], order[i + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  return order;
}

std::vector<std::int32_t> DepthOrder(const std::int32_t* projected, std::int32_t count, const TParallel* parallel) {
  TDiscLayout layout;
  layout.KeepAll = true;
  TPaintBuffers buffers;
  const TDiscOrder sorted =
      SortDiscs(projected, count, layout, parallel, buffers.Numbered, buffers.NumberedScratch, buffers);
  std::vector<std::int32_t> order(sorted.Discs);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(3 * buffers.Numbered[i]);
  return order;
}

TDiscOrder SortDiscs(const std::int32_t* projected, std::int32_t count, const TDiscLayout& layout,
                     const TParallel* parallel, TBuffer<TPackedDisc>& entries, TBuffer<TPackedDisc>& scratch,
                     TPaintBuffers& buffers) {
  return Sort(projected, count, layout, parallel, entries, scratch, buffers);
}

TDiscOrder SortDiscs(const std::int32_t* projected, std::int32_t count, const TDiscLayout& layout,
                     const TParallel* parallel, TBuffer<std::uint32_t>& entries, TBuffer<std::uint32_t>& scratch,
                     TPaintBuffers& buffers) {
  return Sort(projected, count, layout, parallel, entries, scratch, buffers);
}

bool PacksDiscs(const TDiscLayout& layout) {
  const std::int64_t reach = static_cast<std::int64_t>(layout.Side) - 2;
  return !layout.KeepAll && layout.Side >= 1 && layout.Width + reach < 65536 && layout.Height + reach < 65536;
}

}  // namespace vantrel
