#pragma once
// The molecule on show: coordinates and base colours in file order, and the
// per-axis bounds.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Parallel.h"
#include "molecule/AtomColor.h"

namespace vantrel {

struct TBounds {
  float XMin = 0, XMax = 0, YMin = 0, YMax = 0, ZMin = 0, ZMax = 0;
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

struct TAtomStore {
  // 100000 is the first allocation, not a limit: the store grows as needed.
  // AtomCapacity is the room reserved, in atoms. AtomCoords and AtomColors hold
  // every atom stored since the arrays were allocated (3 and 1 entries per
  // atom); entries past AtomCount are stale and belong to no atom.
  std::int32_t AtomCapacity = 0;
  std::int32_t AtomCount = 0;
  std::vector<float> AtomCoords;        // x, y, z of atom i at 3i .. 3i+2
  std::vector<TAtomColor> AtomColors;  // colour of atom i at i
  TBounds Bounds;
  bool UnmatchedElement = false;
};

inline constexpr std::int32_t kFirstAtomCapacity = 100000;
// The most atoms the store holds (3 coordinates each must be indexable by a
// 32-bit count); atoms added beyond it are dropped.
inline constexpr std::int32_t kMaxAtomCount = 2147483647 / 3;

// Appends one atom; its colour is ElementColor's, or kUnmatchedColor. Grows the
// arrays (first to kFirstAtomCapacity, then doubling) when they are full; raises
// std::bad_alloc when they cannot grow. An AtomCount set by hand below 0
// or past the atoms stored adds nothing.
void AddAtom(TAtomStore& store, std::string_view name, float x, float y, float z);

// AddAtom for an atom whose colour is already known (ElementColor's, or
// kUnmatchedColor): the same growth, messages and flag.
void AddColoredAtom(TAtomStore& store, TAtomColor color, float x, float y, float z);

// count AddColoredAtom calls at once: coords holds x, y, z of each atom,
// colors its colour. Grows the arrays as those calls would; when they cannot
// grow, raises std::bad_alloc having added none of the atoms.
void AddColoredAtoms(TAtomStore& store, const float* coords, const TAtomColor* colors, std::size_t count);

// Room for count atoms at AtomCount, for a caller that fills it side by side:
// the arrays grow and hold the room as count AddColoredAtom calls would make
// them, and AtomCount advances past it. Returns how many atoms fit (fewer than
// count only at kMaxAtomCount); raises std::bad_alloc having added none. The
// room's entries are stale or zero until the caller writes every one of them,
// which it must do before the store is read. UnmatchedElement is left as it is.
std::size_t AddAtomRoom(TAtomStore& store, std::size_t count);

// Faults in, side by side, the pages of the reserved room that the next count
// atoms appended will take, so that filling them later pays no page faults.
// Contents and sizes do not change; where the system cannot, nothing happens.
void PrefaultAtomRoom(const TAtomStore& store, std::size_t count, const TParallel& parallel);

// Reserves room for atomCount atoms at once (at least kFirstAtomCapacity), so a
// reader that knows an upper bound avoids copying while it grows. Reserved,
// untouched room costs address space, not memory. Never shrinks.
void ReserveAtoms(TAtomStore& store, std::int32_t atomCount);

// Recomputes Bounds from the atoms held; an empty store leaves them unchanged.
void ComputeBounds(TAtomStore& store);

// The same bounds, bit for bit, with large stores cut into slices that the
// threads of parallel bound side by side.
void ComputeBounds(TAtomStore& store, const TParallel& parallel);

// Those bounds for count atoms (at least 1) whose x, y, z lie at coords, in
// a store or not.
TBounds BoundsOf(const float* coords, std::int64_t count, const TParallel& parallel);

// BoundsOf's steps, for a pass that bounds runs of atoms beside other work:
// the extremes of atoms [first, last) (first < last) visited from the last
// down, and b with the extremes of the atoms below it (lower) taken as if they
// were visited next. Atom 0's x, y, z as the seed, then the runs after it from
// the last run down, give BoundsOf bit for bit, however the runs are cut.
TBounds BoundsFromTheTop(const float* coords, std::int64_t first, std::int64_t last);
void VisitBelow(TBounds& b, const TBounds& lower);

// The bounds of a long run of atoms taken a part at a time, in order, that
// ComputeBounds would give for all of them in one store, bit for bit (the
// sign of a zero bound included). Holds six floats a part.
class TBoundsOfParts {
 public:
  // Adds the store's first count atoms as the next part.
  void Add(const TAtomStore& part, std::int64_t count, const TParallel& parallel);
  bool Empty() const { return !HasSeed_; }
  // The bounds of every atom added; those of no atom are all 0.
  TBounds Bounds() const;

 private:
  bool HasSeed_ = false;
  float Seed_[3] = {};          // the first atom of all
  std::vector<TBounds> Parts_;  // each part's extremes, its atoms visited from its last down
};

}  // namespace vantrel
