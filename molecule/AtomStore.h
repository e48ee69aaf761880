#pragma once
// The molecule on show: coordinates and base colours in file order, and the
// per-axis bounds.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "molecule/AtomColor.h"

namespace vantrel {

struct TBounds {
  float XMin = 0, XMax = 0, YMin = 0, YMax = 0, ZMin = 0, ZMax = 0;
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

// Remembers the final colour of recently seen atom names, so a file of a
// million atoms with a handful of element names runs the rule table only a
// handful of times. Short names only; longer ones go through the rules.
struct TNameColorCache {
  static constexpr std::size_t kSlotCount = 256;  // a power of two
  static constexpr std::size_t kMaxNameLength = 14;
  static constexpr std::uint8_t kEmptySlot = 0xFF;
  struct TSlot {
    std::uint8_t Length = kEmptySlot;
    char Name[kMaxNameLength] = {};
    bool Matched = false;  // false: no rule matched (the caller substitutes its default)
    TAtomColor Color;
  };
  std::array<TSlot, kSlotCount> Slots{};
  // One-byte names, the commonest (H, C, N, O), by their byte: no hash, no compare.
  struct TOneByteSlot {
    bool Known = false;
    bool Matched = false;
    TAtomColor Color;
  };
  std::array<TOneByteSlot, 256> OneByte{};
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
  TNameColorCache ColorCache;  // private to AddAtom
};

inline constexpr std::int32_t kFirstAtomCapacity = 100000;

// Appends one atom; its colour is ElementColor's, or kUnmatchedColor. Grows the
// arrays (first to kFirstAtomCapacity, then doubling) when they are full; raises
// TError "Out of memory" when they cannot grow. An AtomCount set by hand below 0
// or past the atoms stored adds nothing.
void AddAtom(TAtomStore& store, std::string_view name, float x, float y, float z);

// Reserves room for atomCount atoms at once (at least kFirstAtomCapacity), so a
// reader that knows an upper bound avoids copying while it grows. Reserved,
// untouched room costs address space, not memory. Never shrinks.
void ReserveAtoms(TAtomStore& store, std::int32_t atomCount);

// Recomputes Bounds from the atoms held; an empty store leaves them unchanged.
void ComputeBounds(TAtomStore& store);

}  // namespace vantrel
