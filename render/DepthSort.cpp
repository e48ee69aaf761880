#include "render/DepthSort.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "render/AtomShading.h"
#include "render/CountingPass.h"
#include "render/ParallelPieces.h"

namespace vantrel {
namespace {

// (depth, band) groups one counting pass may have; wider depth ranges drop
// the bands, and wider still are sorted by two 16-bit radix passes.
constexpr std::int64_t kMaxKeys = std::int64_t{1} << 16;

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

struct TSliceSummary {
  std::int32_t Lo = kInt32Max;
  std::int32_t Hi = std::numeric_limits<std::int32_t>::min();
  std::uint32_t Kept = 0;
  std::int32_t Deepest = std::numeric_limits<std::int32_t>::min();
  std::int32_t DeepestAtom = -1;  // the last atom of depth Deepest
};

// The depth clamped to the depth levels without a branch: depths on either side of the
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
    for (std::int32_t d = 0; d < kDepthLevels; ++d) Offset[static_cast<std::size_t>(d)] = AtomBoxOffset(layout.Side, d);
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
    return KeepAll || Inside(b.MinX - Offset[kDeepest], b.MaxX - Offset[0], b.MinY - Offset[kDeepest], b.MaxY - Offset[0]);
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
  std::array<std::int64_t, kDepthLevels> Offset{};
  static constexpr std::size_t kDeepest = kDepthLevels - 1;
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

// Slice s of the atoms' tiles, [piece.First, piece.Last), for Summary.
TSliceSummary SummariseSlice(const TDiscKeys& keys, std::size_t n, TPiece piece, bool keptOnly, TTileBox* tiles,
                             const TWindow* window, std::size_t s) {
  const TDiscKeys k = keys;
  const std::int32_t* p = k.P;
  // Scalars, not the summary's fields, so they stay in registers; no
  // branches, as many atoms share the largest depth.
  std::int32_t lo = kInt32Max, hi = std::numeric_limits<std::int32_t>::min();
  std::int32_t deepest = std::numeric_limits<std::int32_t>::min(), deepestAtom = -1;
  std::uint32_t kept = 0;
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
  return {lo, hi, kept, deepest, deepestAtom};
}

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
    summaries[s] = SummariseSlice(keys, n, PieceOf(tileCount, slices, s), keptOnly, tiles, window, s);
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
        static_cast<std::int32_t>(std::clamp<std::int64_t>(lo + r, 0, kDepthLevels - 1));
  }
}

// One SortDiscs call. Its steps: the depths surveyed while the discs are
// counted in a window of depths (Survey), then, when some lay outside it,
// one counting pass over the depths found (CountAll), or two radix passes
// when they span too widely (RadixSort).
template <class TEntry>
class TDiscSorter {
 public:
  TDiscSorter(const std::int32_t* p, std::size_t n, const TDiscLayout& layout, const TParallel* parallel,
              TBuffer<TEntry>& entries, TBuffer<TEntry>& scratch, TPaintBuffers& buffers)
      : p_(p),
        n_(n),
        parallel_(parallel),
        entries_(entries),
        scratch_(scratch),
        buffers_(buffers),
        keys_(p, layout),
        wanted_(layout.KeepAll ? 1 : std::max(layout.Bands, 1)),
        bias_(static_cast<std::int64_t>(layout.Side) - 1) {}

  TDiscOrder Sort() {
    buffers_.Tiles.resize(TilesOf(n_));
    keys_.Tiles = buffers_.Tiles.data();
    if (wanted_ == 1) keys_.Shift = 62;  // every top below 2^62: band 0
    TSliceSummary all;
    const bool counted = Survey(all);
    order_.LastAtom = all.DeepestAtom;
    order_.LastDepth = all.Deepest;
    order_.Tiles = buffers_.Tiles.data();
    if (!keys_.KeepsAny()) return order_;
    // The next guess: these depths, of all atoms while they fit.
    buffers_.GuessLo = all.Lo;
    buffers_.GuessHi = all.Hi;
    if (counted) return Finished();
    // What the kept discs alone span, when all atoms span too many depths
    // (a view zoomed far in).
    if ((static_cast<std::int64_t>(all.Hi) - all.Lo + 1) * wanted_ > kMaxKeys) {
      all = Summary(keys_, n_, parallel_, true, nullptr);
      if (all.Kept == 0) return order_;
      buffers_.GuessLo = all.Lo;
      buffers_.GuessHi = all.Hi;
    }
    if (static_cast<std::int64_t>(all.Hi) - all.Lo + 1 <= kMaxKeys) {
      if (!CountAll(all)) return order_;
    } else {
      RadixSort(all);
    }
    return Finished();
  }

 private:
  // Puts disc i at a position of out.
  auto PlaceInto(TEntry* out) const {
    return [out, bias = bias_](std::size_t i, std::uint32_t position, std::int64_t left, std::int64_t top) {
      Put(out[position], i, left, top, bias);
    };
  }

  TDiscOrder Finished() {
    order_.Starts = buffers_.Starts.data();
    order_.RunDepthIndex = buffers_.RunDepthIndex.data();
    return order_;
  }

  // The depths all atoms span and the atom drawn last, over all atoms as
  // that pass is the lightest. A redraw mostly sees the depths of the last
  // one: the discs are counted in a window around those while the depths
  // are surveyed, and counted again only when one lies outside. Whether the
  // window held them all, which makes them sorted.
  bool Survey(TSliceSummary& all) {
    const std::int64_t guessSpan = static_cast<std::int64_t>(buffers_.GuessHi) - buffers_.GuessLo + 1;
    const std::int64_t margin = std::max<std::int64_t>(4, guessSpan / 4);
    const std::int64_t windowSpan = guessSpan + 2 * margin;
    if (!keys_.KeepsAny() || guessSpan <= 0 || windowSpan * wanted_ > kMaxKeys) {
      all = Summary(keys_, n_, parallel_, false, buffers_.Tiles.data());
      return false;
    }
    keys_.Lo = buffers_.GuessLo - margin;
    keys_.Bands = wanted_;
    const auto range = static_cast<std::size_t>(windowSpan * wanted_);
    const std::size_t slices = SlicesFor(parallel_, n_, range);
    buffers_.Counts.resize(slices * range);
    const TWindow window{slices, range, windowSpan, buffers_.Counts.data()};
    all = Summary(keys_, n_, parallel_, false, buffers_.Tiles.data(), &window);
    if (all.Kept != 0) return false;
    buffers_.Starts.resize(range + 1);
    const std::uint32_t kept = PrefixSum(slices, range, buffers_.Counts.data(), buffers_.Starts.data());
    order_.Bands = static_cast<std::int32_t>(wanted_);
    order_.Discs = kept;
    if (kept > 0) {
      GrowUnwritten(entries_, kept);
      PlaceSlices(parallel_, n_, slices, range, buffers_.Counts.data(), keys_, PlaceInto(entries_.data()));
    }
    order_.Runs = static_cast<std::int32_t>(windowSpan);
    SetRunDepthIndices(buffers_, keys_.Lo, windowSpan);
    return true;
  }

  // One counting pass over (depth, band) groups of the depths all spans, or
  // over depths alone when those groups would be too many. Whether any disc
  // is kept.
  bool CountAll(const TSliceSummary& all) {
    const std::int64_t span = static_cast<std::int64_t>(all.Hi) - all.Lo + 1;
    const std::int64_t bands = span * wanted_ > kMaxKeys ? 1 : wanted_;
    order_.Bands = static_cast<std::int32_t>(bands);
    keys_.Lo = all.Lo;
    keys_.Bands = bands;
    if (bands == 1) keys_.Shift = 62;
    const auto range = static_cast<std::size_t>(span * bands);
    buffers_.Starts.resize(range + 1);
    TEntry* out = nullptr;
    const std::uint32_t kept = CountingPass(
        parallel_, n_, SlicesFor(parallel_, n_, range), range, buffers_.Counts, buffers_.Starts.data(), keys_,
        [&](std::uint32_t total) {
          GrowUnwritten(entries_, total);
          out = entries_.data();
        },
        [&](std::size_t i, std::uint32_t position, std::int64_t left, std::int64_t top) {
          Put(out[position], i, left, top, bias_);
        });
    order_.Discs = kept;
    if (kept == 0) return false;
    order_.Runs = static_cast<std::int32_t>(span);
    SetRunDepthIndices(buffers_, all.Lo, span);
    return true;
  }

  // Two passes on the 16-bit halves of depth - Lo, the low half first; each
  // pass is stable, so the second leaves equal depths in file order. Rare:
  // the kept depths span more than 2^16.
  void RadixSort(const TSliceSummary& all) {
    constexpr std::size_t kDigits = std::size_t{1} << 16;
    order_.Bands = 1;
    order_.Discs = all.Kept;
    GrowUnwritten(entries_, all.Kept);
    TEntry* const out = entries_.data();
    GrowUnwritten(scratch_, all.Kept);
    TEntry* const low = scratch_.data();
    keys_.Lo = all.Lo;
    keys_.Bands = 0;
    keys_.Shift = 62;
    const auto ready = [](std::uint32_t) {};
    CountingPass(parallel_, n_, SlicesFor(parallel_, n_, kDigits), kDigits, buffers_.Counts, nullptr,
                 TLowDigit{keys_}, ready, PlaceInto(low));
    CountingPass(parallel_, all.Kept, SlicesFor(parallel_, all.Kept, kDigits), kDigits, buffers_.Counts, nullptr,
                 TDigitKeys<TEntry>{p_, low, all.Lo}, ready,
                 [&](std::size_t i, std::uint32_t position, std::int64_t, std::int64_t) { out[position] = low[i]; });
    // One band, so runs need only part where the tint changes: depths below 1
    // paint alike, as do those of the deepest level and beyond.
    order_.Runs = kDepthLevels;
    buffers_.Starts.resize(kDepthLevels + 1);
    buffers_.RunDepthIndex.resize(kDepthLevels);
    for (std::int32_t d = 0; d < kDepthLevels; ++d) {
      buffers_.RunDepthIndex[static_cast<std::size_t>(d)] = d;
      const TEntry* first = std::partition_point(out, out + all.Kept, [&](const TEntry& e) {
        return p_[3 * static_cast<std::size_t>(AtomOf(e)) + 2] < d;
      });
      buffers_.Starts[static_cast<std::size_t>(d)] = d == 0 ? 0 : static_cast<std::uint32_t>(first - out);
    }
    buffers_.Starts[kDepthLevels] = all.Kept;
  }

  const std::int32_t* p_;
  std::size_t n_;
  const TParallel* parallel_;
  TBuffer<TEntry>& entries_;
  TBuffer<TEntry>& scratch_;
  TPaintBuffers& buffers_;
  TDiscKeys keys_;
  std::int64_t wanted_;  // bands the layout asks for
  std::int64_t bias_;
  TDiscOrder order_;
};

template <class TEntry>
TDiscOrder Sort(const std::int32_t* p, std::int32_t count, const TDiscLayout& layout, const TParallel* parallel,
                TBuffer<TEntry>& entries, TBuffer<TEntry>& scratch, TPaintBuffers& buffers) {
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  if (n == 0) return {};
  return TDiscSorter<TEntry>(p, n, layout, parallel, entries, scratch, buffers).Sort();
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
