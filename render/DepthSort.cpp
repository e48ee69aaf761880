#include "render/DepthSort.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "render/AtomShading.h"
#include "render/ParallelPieces.h"

namespace vantrel {
namespace {

// Atoms per slice of a pass when threads share it: enough that a task's start
// and its counters cost little beside it, few enough that every thread gets
// several slices.
constexpr std::size_t kSliceAtoms = std::size_t{1} << 15;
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

class TClassifier {
 public:
  explicit TClassifier(const TDiscLayout& layout)
      : keepAll_(layout.KeepAll), side_(layout.Side), width_(layout.Width), height_(layout.Height),
        bandShift_(layout.BandShift) {
    for (std::int32_t d = 0; d < 16; ++d) offset_[static_cast<std::size_t>(d)] = AtomBoxOffset(layout.Side, d);
    // No disc, or no drawing: a width below every left edge keeps nothing.
    if (side_ < 1 || width_ < 1 || height_ < 1) width_ = std::numeric_limits<std::int64_t>::min();
  }

  // Whether the disc of the atom at p (its x, y, depth) is painted, and its
  // box's left and top edges.
  bool Keep(const std::int32_t* p, std::int64_t& left, std::int64_t& top) const {
    const std::int64_t offset = offset_[static_cast<std::size_t>(std::clamp(p[2], 0, 15))];
    left = p[0] - offset;
    top = p[1] - offset;
    return keepAll_ || (left < width_ && top < height_ && left > -side_ && top > -side_ &&
                        left <= kInt32Max - side_ && top <= kInt32Max - side_);
  }

  std::int64_t Band(std::int64_t top) const { return std::max<std::int64_t>(top, 0) >> bandShift_; }

 private:
  bool keepAll_;
  std::int64_t side_, width_, height_;
  std::int32_t bandShift_;
  std::array<std::int64_t, 16> offset_{};
};

void Put(TPackedDisc& e, std::size_t atom, std::int64_t left, std::int64_t top, std::int64_t bias) {
  e.Atom = static_cast<std::uint32_t>(atom);
  e.Left = static_cast<std::uint16_t>(left + bias);
  e.Top = static_cast<std::uint16_t>(top + bias);
}
void Put(std::uint32_t& e, std::size_t atom, std::int64_t, std::int64_t, std::int64_t) {
  e = static_cast<std::uint32_t>(atom);
}
std::uint32_t AtomOf(const TPackedDisc& e) { return e.Atom; }
std::uint32_t AtomOf(std::uint32_t e) { return e; }

// One stable counting pass over items [0, n) cut into slices: key(i) is the
// item's group in [0, range), or negative to drop it; place(i, position) puts
// it. Each slice counts its own items, one prefix sum turns the counts into
// each slice's first position per group (groups in order, slices in order
// within a group), and each slice places its items from there: the result is
// that of one pass in item order, whatever threads ran the slices. starts,
// when given, receives each group's first position and the total (range + 1).
template <class Key, class Place>
void CountingPass(const TParallel* parallel, std::size_t n, std::size_t slices, std::size_t range,
                  std::vector<std::uint32_t>& counts, std::uint32_t* starts, const Key& key, const Place& place) {
  counts.resize(slices * range);
  ForEachPiece(parallel, slices, [&](std::size_t s) {
    std::uint32_t* row = counts.data() + s * range;
    std::fill(row, row + range, 0u);
    const TPiece piece = PieceOf(n, slices, s);
    for (std::size_t i = piece.First; i < piece.Last; ++i) {
      const std::int64_t k = key(i);
      if (k >= 0) ++row[k];
    }
  });
  std::uint32_t running = 0;
  for (std::size_t k = 0; k < range; ++k) {
    if (starts != nullptr) starts[k] = running;
    for (std::size_t s = 0; s < slices; ++s) {
      std::uint32_t& c = counts[s * range + k];
      const std::uint32_t here = c;
      c = running;
      running += here;
    }
  }
  if (starts != nullptr) starts[range] = running;
  ForEachPiece(parallel, slices, [&](std::size_t s) {
    std::uint32_t* cursor = counts.data() + s * range;
    const TPiece piece = PieceOf(n, slices, s);
    for (std::size_t i = piece.First; i < piece.Last; ++i) {
      const std::int64_t k = key(i);
      if (k >= 0) place(i, cursor[k]++);
    }
  });
}

std::size_t SlicesFor(const TParallel* parallel, std::size_t n, std::size_t range) {
  if (!UsesThreads(parallel)) return 1;
  const std::size_t wanted = std::clamp<std::size_t>(n / kSliceAtoms, 1, kMaxSlices);
  return std::clamp<std::size_t>(kMaxCounters / range, 1, wanted);
}

template <class TEntry>
TDiscOrder Sort(const std::int32_t* p, std::int32_t count, const TDiscLayout& layout, const TParallel* parallel,
                TBuffer<TEntry>& entries, TBuffer<TEntry>& scratch, TPaintBuffers& buffers) {
  TDiscOrder order;
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  if (n == 0) return order;
  const TClassifier classifier(layout);

  // What the depths span among the kept discs, and the atom drawn last.
  const std::size_t slices = SlicesFor(parallel, n, 1);
  std::array<TSliceSummary, kMaxSlices> summaries;
  ForEachPiece(parallel, slices, [&](std::size_t s) {
    TSliceSummary sum;
    const TPiece piece = PieceOf(n, slices, s);
    for (std::size_t i = piece.First; i < piece.Last; ++i) {
      const std::int32_t* a = p + 3 * i;
      if (a[2] >= sum.Deepest) {
        sum.Deepest = a[2];
        sum.DeepestAtom = static_cast<std::int32_t>(i);
      }
      std::int64_t left, top;
      if (classifier.Keep(a, left, top)) {
        sum.Lo = std::min(sum.Lo, a[2]);
        sum.Hi = std::max(sum.Hi, a[2]);
        ++sum.Kept;
      }
    }
    summaries[s] = sum;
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
  order.LastAtom = all.DeepestAtom;
  order.LastDepth = all.Deepest;
  order.Discs = all.Kept;
  if (all.Kept == 0) return order;

  GrowUnwritten(entries, all.Kept);
  const std::int64_t lo = all.Lo;
  const std::int64_t span = static_cast<std::int64_t>(all.Hi) - lo + 1;
  const std::int64_t bias = static_cast<std::int64_t>(layout.Side) - 1;
  std::int64_t bands = layout.KeepAll ? 1 : std::max(layout.Bands, 1);
  if (span * bands > kMaxKeys) bands = 1;
  order.Bands = static_cast<std::int32_t>(bands);

  if (span <= kMaxKeys) {
    const auto range = static_cast<std::size_t>(span * bands);
    buffers.Starts.resize(range + 1);
    const auto key = [&](std::size_t i) -> std::int64_t {
      const std::int32_t* a = p + 3 * i;
      std::int64_t left, top;
      if (!classifier.Keep(a, left, top)) return -1;
      return (a[2] - lo) * bands + (bands == 1 ? 0 : classifier.Band(top));
    };
    const auto place = [&](std::size_t i, std::uint32_t position) {
      std::int64_t left, top;
      classifier.Keep(p + 3 * i, left, top);
      Put(entries[position], i, left, top, bias);
    };
    CountingPass(parallel, n, SlicesFor(parallel, n, range), range, buffers.Counts, buffers.Starts.data(), key,
                 place);
    order.Runs = static_cast<std::int32_t>(span);
    buffers.RunDepthIndex.resize(static_cast<std::size_t>(span));
    for (std::int64_t r = 0; r < span; ++r) {
      buffers.RunDepthIndex[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(std::clamp<std::int64_t>(lo + r, 0, 15));
    }
  } else {
    // Two passes on the 16-bit halves of depth - lo, the low half first; each
    // pass is stable, so the second leaves equal depths in file order.
    constexpr std::size_t kDigits = std::size_t{1} << 16;
    GrowUnwritten(scratch, all.Kept);
    const auto offset = [&](std::uint32_t atom) {
      return static_cast<std::uint32_t>(static_cast<std::int64_t>(p[3 * static_cast<std::size_t>(atom) + 2]) - lo);
    };
    CountingPass(
        parallel, n, SlicesFor(parallel, n, kDigits), kDigits, buffers.Counts, nullptr,
        [&](std::size_t i) -> std::int64_t {
          std::int64_t left, top;
          if (!classifier.Keep(p + 3 * i, left, top)) return -1;
          return offset(static_cast<std::uint32_t>(i)) & 0xFFFFu;
        },
        [&](std::size_t i, std::uint32_t position) {
          std::int64_t left, top;
          classifier.Keep(p + 3 * i, left, top);
          Put(scratch[position], i, left, top, bias);
        });
    CountingPass(
        parallel, all.Kept, SlicesFor(parallel, all.Kept, kDigits), kDigits, buffers.Counts, nullptr,
        [&](std::size_t i) -> std::int64_t { return offset(AtomOf(scratch[i])) >> 16; },
        [&](std::size_t i, std::uint32_t position) { entries[position] = scratch[i]; });
    // One band, so runs need only part where the tint changes: depths below 1
    // paint alike, as do those of 15 and above.
    order.Runs = 16;
    buffers.Starts.resize(17);
    buffers.RunDepthIndex.resize(16);
    for (std::int32_t d = 0; d < 16; ++d) {
      buffers.RunDepthIndex[static_cast<std::size_t>(d)] = d;
      const TEntry* first = std::partition_point(entries.data(), entries.data() + all.Kept, [&](const TEntry& e) {
        return p[3 * static_cast<std::size_t>(AtomOf(e)) + 2] < d;
      });
      buffers.Starts[static_cast<std::size_t>(d)] = d == 0 ? 0 : static_cast<std::uint32_t>(first - entries.data());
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
  return !layout.KeepAll && layout.Width + reach < 65536 && layout.Height + reach < 65536;
}

}  // namespace vantrel
