#include "render/DepthSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/Parallel.h"

namespace vantrel {
namespace {

// The order by the standard library's stable sort, for inputs too large for
// the bubble sort.
std::vector<std::int32_t> StableSortOrder(const std::vector<std::int32_t>& projected) {
  std::vector<std::int32_t> order(projected.size() / 3);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::int32_t a, std::int32_t b) { return projected[3 * a + 2] < projected[3 * b + 2]; });
  for (std::int32_t& e : order) e *= 3;
  return order;
}

// Depth orders at 1, 2, 3 and every thread against the definition; large
// inputs are cut into slices that threads share, small ones are not.
TEST(DepthSortTest, DepthOrderIsTheBubbleSortOrderAtAnyThreads) {
  struct TRow {
    const char* Name;
    std::int32_t Count;
    std::vector<std::int32_t> Pool;  // empty: uniform in [Lo, Hi]
    std::int32_t Lo, Hi;
  };
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const TRow rows[] = {
      {"none", 0, {}, 0, 0},
      {"single", 1, {7}, 0, 0},
      {"narrow", 2001, {}, -3, 19},
      {"all equal", 300, {8}, 0, 0},
      {"wide", 2000, {}, kMin, kMax},
      {"wide with repeats", 2000, {kMin, -1, 0, 1 << 20, kMax}, 0, 0},
      {"span of 2^16, counted", 999, {-5, 0, 65530}, 0, 0},
      {"span of 2^16 + 1, two radix passes", 999, {-5, 0, 65531}, 0, 0},
      {"narrow, in slices", 150'001, {}, -3, 19},
      {"wide, in slices", 150'000, {}, kMin, kMax},
      {"extremes, in slices", 100'000, {kMin, kMax, 0, kMin + 1}, 0, 0},
  };
  const TParallel one(1), two(2), three(3), every(ThreadsFromEnvironment());
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::int32_t> any(row.Lo, row.Hi);
    std::uniform_int_distribution<std::size_t> pick(0, row.Pool.empty() ? 0 : row.Pool.size() - 1);
    std::vector<std::int32_t> projected;
    for (std::int32_t i = 0; i < row.Count; ++i) {
      projected.insert(projected.end(), {i, -i, row.Pool.empty() ? any(rng) : row.Pool[pick(rng)]});
    }
    const std::vector<std::int32_t> expected = row.Count <= 3000 ? BubbleSortOrder(projected.data(), row.Count)
                                                                 : StableSortOrder(projected);
    EXPECT_EQ(DepthOrder(projected.data(), row.Count), expected);
    for (const TParallel* parallel : {&one, &two, &three, &every}) {
      SCOPED_TRACE(parallel->Threads());
      EXPECT_EQ(DepthOrder(projected.data(), row.Count, parallel), expected);
    }
  }
}

TEST(DepthSortTest, BubbleSortOrderOfThreeAtoms) {
  const std::int32_t projected[] = {0, 0, 5, 0, 0, 3, 0, 0, 5};
  EXPECT_EQ(BubbleSortOrder(projected, 3), (std::vector<std::int32_t>{3, 0, 6}));
}

// Atoms of (run, band), in order, read from a TDiscOrder.
std::vector<std::uint32_t> Group(const TDiscOrder& order, const TBuffer<TPackedDisc>& entries, std::int32_t run,
                                 std::int32_t band) {
  std::vector<std::uint32_t> atoms;
  const std::size_t at = static_cast<std::size_t>(run) * static_cast<std::size_t>(order.Bands) +
                         static_cast<std::size_t>(band);
  for (std::uint32_t i = order.Starts[at]; i < order.Starts[at + 1]; ++i) atoms.push_back(entries[i].Atom);
  return atoms;
}

// Discs of 10 pixels on a 40 x 40 drawing in five bands of 8 rows. A disc's
// box starts (10 + DepthIndex) div 2 up and left of its atom.
TDiscLayout Layout(std::int32_t side, std::int32_t width, std::int32_t height, std::int32_t bandShift,
                   std::int32_t bands) {
  TDiscLayout layout;
  layout.Side = side;
  layout.Width = width;
  layout.Height = height;
  layout.BandShift = bandShift;
  layout.Bands = bands;
  return layout;
}

TDiscLayout SmallLayout() { return Layout(10, 40, 40, 3, 5); }

TEST(DepthSortTest, DiscsReachingTheDrawingByDepthThenBandThenFile) {
  const std::int32_t projected[] = {
      20, 20, 3,    // 0: box (14, 14), band 1
      20, 5,  3,    // 1: box (14, -1): its first row on the drawing is 0, band 0
      100, 20, 3,   // 2: box left 94, right of the drawing
      20, 20, 1,    // 3: box (15, 15), band 1
      -4, 30, 20,   // 4: box (-16, 18) ends at column -6, left of it; the deepest atom
      5,  44, 0,    // 5: box (0, 39), band 4
      20, 20, 3,    // 6: as atom 0, later in the file
      20, 49, 2,    // 7: box top 43, below the drawing
      20, 20, 16,   // 8: box (8, 8), depth index 15
  };
  const TDiscLayout layout = SmallLayout();
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const TParallel parallel(threads);
    TPaintBuffers buffers;
    const TDiscOrder order = SortDiscs(projected, 9, layout, &parallel, buffers.Packed, buffers.PackedScratch, buffers);
    EXPECT_EQ(order.Discs, 6u);
    EXPECT_EQ(order.LastAtom, 4);
    EXPECT_EQ(order.LastDepth, 20);
    ASSERT_EQ(order.Bands, 5);
    ASSERT_EQ(order.Runs, 21);  // depths 0 .. 20, of every atom kept or not
    for (std::int32_t r = 0; r < 21; ++r) EXPECT_EQ(order.RunDepthIndex[r], std::min(r, 15));
    for (std::int32_t r = 0; r < 21; ++r) {
      for (std::int32_t b = 0; b < 5; ++b) {
        std::vector<std::uint32_t> expected;
        if (r == 0 && b == 4) expected = {5};
        if (r == 1 && b == 1) expected = {3};
        if (r == 3 && b == 0) expected = {1};
        if (r == 3 && b == 1) expected = {0, 6};
        if (r == 16 && b == 1) expected = {8};
        EXPECT_EQ(Group(order, buffers.Packed, r, b), expected) << "run " << r << " band " << b;
      }
    }
    // Left and top plus 9, in painting order's reverse.
    const std::pair<int, int> boxes[] = {{9, 48}, {24, 24}, {23, 8}, {23, 23}, {23, 23}, {17, 17}};
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(buffers.Packed[i].Left, boxes[i].first) << i;
      EXPECT_EQ(buffers.Packed[i].Top, boxes[i].second) << i;
    }
  }
}

TEST(DepthSortTest, WhatIsKeptAndHowTheGroupsFold) {
  TPaintBuffers buffers;
  const auto sort = [&](const std::vector<std::int32_t>& projected, const TDiscLayout& layout) {
    return SortDiscs(projected.data(), static_cast<std::int32_t>(projected.size() / 3), layout, nullptr,
                     buffers.Packed, buffers.PackedScratch, buffers);
  };
  TDiscLayout layout = SmallLayout();

  // 20,000 depths in 5 bands are too many groups: one band.
  TDiscOrder order = sort({20, 20, 0, 20, 30, 19999}, layout);
  EXPECT_EQ(order.Bands, 1);
  EXPECT_EQ(order.Runs, 20000);
  EXPECT_EQ(order.Discs, 2u);

  // Depths 2^20 apart: two radix passes, runs by depth index.
  order = sort({20, 20, 1 << 20, 20, 30, -3, 21, 21, 5}, layout);
  EXPECT_EQ(order.Bands, 1);
  ASSERT_EQ(order.Runs, 16);
  EXPECT_EQ(buffers.Packed[0].Atom, 1u);
  EXPECT_EQ(buffers.Packed[1].Atom, 2u);
  EXPECT_EQ(buffers.Packed[2].Atom, 0u);
  EXPECT_EQ(order.Starts[0], 0u);   // depth -3, index 0
  EXPECT_EQ(order.Starts[5], 1u);   // depth 5
  EXPECT_EQ(order.Starts[15], 2u);  // depth 2^20, index 15
  EXPECT_EQ(order.Starts[16], 3u);

  // No disc, no drawing: nothing kept, but the last atom is known.
  for (const auto& [side, width] : {std::pair{0, 40}, std::pair{-3, 40}, std::pair{10, 0}}) {
    TDiscLayout empty = layout;
    empty.Side = side;
    empty.Width = width;
    order = sort({5, 5, 2, 5, 5, 7, 5, 5, 7}, empty);
    EXPECT_EQ(order.Discs, 0u);
    EXPECT_EQ(order.LastAtom, 2);
    EXPECT_EQ(order.LastDepth, 7);
  }

  // A disc of 2^31 - 1 pixels: kept while its right and bottom edges fit 32
  // bits. At depth index 0 its box starts 2^30 up and left of its atom.
  TDiscLayout huge = layout;
  huge.Side = std::numeric_limits<std::int32_t>::max();
  huge.BandShift = 6;
  huge.Bands = 1;
  TBuffer<std::uint32_t> numbered, scratch;
  const std::vector<std::int32_t> far = {0, 0, 0, (1 << 30) + 5, 0, 0, 0, (1 << 30) + 5, 0};
  order = SortDiscs(far.data(), 3, huge, nullptr, numbered, scratch, buffers);
  ASSERT_EQ(order.Discs, 1u);
  EXPECT_EQ(numbered[0], 0u);
}

// A sort counts first in the depths the last one saw; where they do not
// hold, it counts again, and either way the order is the same.
TEST(DepthSortTest, BuffersKeptFromAnEarlierSortGiveTheSameOrder) {
  const TDiscLayout layout = Layout(9, 60, 60, 3, 8);
  std::mt19937 rng(3);
  const auto scene = [&](std::int32_t lo, std::int32_t hi) {
    std::uniform_int_distribution<std::int32_t> position(-20, 80), depth(lo, hi);
    std::vector<std::int32_t> projected;
    for (int i = 0; i < 3000; ++i) projected.insert(projected.end(), {position(rng), position(rng), depth(rng)});
    return projected;
  };
  const auto atoms = [](const TBuffer<TPackedDisc>& entries, const TDiscOrder& order) {
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < order.Discs; ++i) all.push_back(entries[i].Atom);
    return all;
  };
  const TParallel three(3);
  TPaintBuffers kept;
  // Depths that hold, widen, stay, move wholly above and wholly below.
  const std::vector<std::vector<std::int32_t>> scenes = {scene(0, 20),    scene(2, 18),     scene(-40, 70),
                                                         scene(5, 9),     scene(5, 9),      scene(100, 130),
                                                         scene(-30, -20), scene(-19, -19)};
  for (std::size_t k = 0; k < scenes.size(); ++k) {
    SCOPED_TRACE(k);
    TPaintBuffers fresh;
    const TDiscOrder a = SortDiscs(scenes[k].data(), 3000, layout, &three, fresh.Packed, fresh.PackedScratch, fresh);
    const TDiscOrder b = SortDiscs(scenes[k].data(), 3000, layout, &three, kept.Packed, kept.PackedScratch, kept);
    ASSERT_EQ(a.Discs, b.Discs);
    EXPECT_EQ(atoms(fresh.Packed, a), atoms(kept.Packed, b));
    EXPECT_EQ(a.LastAtom, b.LastAtom);
    EXPECT_EQ(a.Bands, b.Bands);
  }
}

TEST(DepthSortTest, PackedWhileEdgesFitSixteenBits) {
  struct TRow {
    std::int32_t Side, Width, Height;
    bool Packs;
  } rows[] = {{65, 890, 651, true},      {65000, 890, 651, false}, {5, 65532, 10, true},
              {5, 65533, 10, false},     {5, 10, 65533, false},    {2147483647, 10, 10, false},
              {1, 65535, 65535, true},   {0, 10, 10, false},       {-2147483647 - 1, 10, 10, false}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.Side) + " " + std::to_string(row.Width) + "x" + std::to_string(row.Height));
    TDiscLayout layout;
    layout.Side = row.Side;
    layout.Width = row.Width;
    layout.Height = row.Height;
    EXPECT_EQ(PacksDiscs(layout), row.Packs);
  }
}

}  // namespace
}  // namespace vantrel
