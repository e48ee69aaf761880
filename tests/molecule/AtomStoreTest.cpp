/*
 * Checks how atoms are appended to a store and how the box around them is found. AddAtom writes
 * three coordinates and one colour at index AtomCount, then raises that count, so AtomCount and
 * not the size of the vectors says which atoms are live. Setting the count to 0 empties a store
 * but leaves the old entries as stale data, which later adds overwrite one by one. ComputeBounds
 * runs after the adds and reads the live atoms only.
 */
#include "molecule/AtomStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(AddAtom, FirstAtomAllocatesAndIsColouredLikeAnyOther) {
  TAtomStore store;
  AddAtom(store, "C", 1.5f, -2.0f, 3.0f);
  EXPECT_EQ(store.AtomCount, 1);
  // One atom already reports the whole first step of 100000, although the vectors below hold just
  // that atom: capacity is not size.
  EXPECT_EQ(store.AtomCapacity, 100000);
  EXPECT_EQ(store.AtomCoords, (std::vector<float>{1.5f, -2.0f, 3.0f}));
  EXPECT_EQ(store.AtomColors, (std::vector<TAtomColor>{{210, 190, 80}}));
}

TEST(AddAtom, UnmatchedNameGetsDefaultColourAndFlagIsClearedAgain) {
  TAtomStore store;
  AddAtom(store, "Xe", 0, 0, 0);
  EXPECT_EQ(store.AtomColors[0], kUnmatchedColor);
  EXPECT_FALSE(store.UnmatchedElement);
  AddAtom(store, "O", 0, 0, 0);
  EXPECT_EQ(store.AtomColors[1], (TAtomColor{190, 100, 20}));
}

TEST(AddAtom, EmptyingOverwritesOnlyTheNewAtoms) {
  TAtomStore store;
  AddAtom(store, "C", 1, 2, 3);
  AddAtom(store, "H", 4, 5, 6);
  AddAtom(store, "N", 7, 8, 9);
  store.AtomCount = 0;
  AddAtom(store, "O", -1, -2, -3);
  AddAtom(store, "S", -4, -5, -6);
  EXPECT_EQ(store.AtomCount, 2);
  EXPECT_EQ(store.AtomCapacity, 100000);
  // Only two atoms are live, but three were written, so nine floats exist and the last triple is
  // still the N's.
  const std::vector<float> head(store.AtomCoords.begin(), store.AtomCoords.begin() + 9);
  EXPECT_EQ(head, (std::vector<float>{-1, -2, -3, -4, -5, -6, 7, 8, 9}));
  EXPECT_EQ(store.AtomColors[1], (TAtomColor{140, 90, 50}));
  EXPECT_EQ(store.AtomColors[2], (TAtomColor{170, 100, 20}));  // stale N stays
}

TEST(AddAtom, GrowsPastTheFirstAllocationKeepingEveryAtom) {
  TAtomStore store;
  constexpr int kCount = 250000;
  for (int i = 0; i < kCount; ++i) {
    AddAtom(store, i % 2 ? "H" : "Fe", static_cast<float>(i), static_cast<float>(-i), 0.5f);
  }
  ASSERT_EQ(store.AtomCount, kCount);
  ASSERT_GE(store.AtomCapacity, kCount);
  ASSERT_GE(store.AtomCoords.size(), 3u * kCount);
  ASSERT_GE(store.AtomColors.size(), static_cast<std::size_t>(kCount));
  // Indices on both sides of 100000 and 200000, multiples of the first allocation, where growth
  // that lost or shifted atoms would show.
  for (int i : {0, 99999, 100000, 100001, 199999, 200000, kCount - 1}) {
    SCOPED_TRACE(i);
    const auto at = static_cast<std::size_t>(i);
    EXPECT_EQ(store.AtomCoords[3 * at], static_cast<float>(i));
    EXPECT_EQ(store.AtomCoords[3 * at + 1], static_cast<float>(-i));
    EXPECT_EQ(store.AtomColors[at], i % 2 ? (TAtomColor{120, 250, 90}) : (TAtomColor{15, 230, 250}));
  }
  ComputeBounds(store);
  // TBounds lists minimum and maximum per axis. Whole numbers up to 249999 are exact in a float,
  // so plain equality holds.
  EXPECT_EQ(store.Bounds, (TBounds{0, kCount - 1, -(kCount - 1), 0, 0.5f, 0.5f}));
}

TEST(AddAtom, AtomCountSetOutsideTheArraysAddsNothing) {
  TAtomStore store;
  AddAtom(store, "C", 1, 1, 1);
  // With one atom stored, 2 would leave a gap, 100001 lies past the capacity and 2147483647 could
  // not be raised by one.
  for (std::int32_t bad : {-1, 2, 100001, 2147483647}) {
    SCOPED_TRACE(bad);
    store.AtomCount = bad;
    AddAtom(store, "C", 2, 2, 2);
    EXPECT_EQ(store.AtomCount, bad);
  }
  EXPECT_EQ(store.AtomCoords.size(), 3u);
}

TEST(ReserveAtoms, ReservesWithoutStoringAndNeverShrinks) {
  TAtomStore store;
  // 10 is raised to the first step of 100000, 300000 is met exactly, and the later 5 changes
  // nothing.
  ReserveAtoms(store, 10);
  EXPECT_EQ(store.AtomCapacity, 100000);
  ReserveAtoms(store, 300000);
  EXPECT_EQ(store.AtomCapacity, 300000);
  EXPECT_GE(store.AtomColors.capacity(), 300000u);
  EXPECT_TRUE(store.AtomCoords.empty());
  ReserveAtoms(store, 5);
  EXPECT_EQ(store.AtomCapacity, 300000);
  AddAtom(store, "C", 1, 2, 3);
  EXPECT_EQ(store.AtomCount, 1);
}

TEST(ComputeBounds, SeedsWithFirstAtomAndNeverReachesBackToTheOrigin) {
  struct TCase {
    const char* Name;
    std::vector<float> Coords;
    TBounds Expected;
  };
  // A box seeded with zeros would give the second row a minimum of 0 on each axis instead of 5.
  const TCase cases[] = {
      {"single atom", {1, 2, 3}, {1, 1, 2, 2, 3, 3}},
      {"away from origin", {5, 5, 5, 7, 8, 9}, {5, 7, 5, 8, 5, 9}},
      {"mixed signs", {0, 0, 0, -1, 4, -2, 3, -5, 6}, {-1, 3, -5, 4, -2, 6}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TAtomStore store;
    for (std::size_t i = 0; i < row.Coords.size(); i += 3) {
      AddAtom(store, "C", row.Coords[i], row.Coords[i + 1], row.Coords[i + 2]);
    }
    ComputeBounds(store);
    EXPECT_EQ(store.Bounds, row.Expected);
  }
}

TEST(ComputeBounds, EmptyStoreKeepsPreviousBoundsAndStaleAtomsAreIgnored) {
  TAtomStore store;
  ComputeBounds(store);
  EXPECT_EQ(store.Bounds, TBounds{});
  AddAtom(store, "C", 1, 2, 3);
  AddAtom(store, "C", 100, 200, 300);
  ComputeBounds(store);
  const TBounds before = store.Bounds;
  store.AtomCount = 0;
  ComputeBounds(store);
  EXPECT_EQ(store.Bounds, before);
  AddAtom(store, "C", -1, -2, -3);  // atom 1 (100, 200, 300) is stale now
  ComputeBounds(store);
  EXPECT_EQ(store.Bounds, (TBounds{-1, -1, -2, -2, -3, -3}));
}

}  // namespace
}  // namespace vantrel
