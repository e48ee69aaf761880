#pragma once
// The molecule on show: coordinates and base colours in file order, and the
// per-axis bounds.

#include <cstdint>
#include <string_view>
#include <vector>

#include "molecule/AtomColor.h"

namespace vantrel {

struct TBounds {
  float XMin = 0, XMax = 0, YMin = 0, YMax = 0, ZMin = 0, ZMax = 0;
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

struct TAtomStore {
  // 100000 is the first allocation, not a limit: the store grows as needed.
  std::int32_t AtomCapacity = 0;
  std::int32_t AtomCount = 0;
  std::vector<float> AtomCoords;        // x, y, z of atom i at 3i .. 3i+2
  std::vector<TAtomColor> AtomColors;  // colour of atom i at i
  TBounds Bounds;
  bool UnmatchedElement = false;
  // (private to AddAtom: whatever cache it keeps for name -> colour)
};

// Appends one atom; its colour is ElementColor's, or kUnmatchedColor.
void AddAtom(TAtomStore& store, std::string_view name, float x, float y, float z);

// Recomputes Bounds from the atoms held; an empty store leaves them unchanged.
void ComputeBounds(TAtomStore& store);

}  // namespace vantrel
