#pragma once
// Atoms grouped by where they lie, once per molecule, so that a redraw can
// pass over a whole group hidden behind nearer discs without projecting or
// sorting its atoms. The store keeps its order: the cells hold a copy of the
// coordinates in cell order beside each position's atom number, 16 bytes an
// atom.
//
// Cells are the boxes of a grid over the atoms' bounds, of about the same
// number of atoms each; a cell keeps its atoms in file order and the smallest box that
// holds them. Atoms with a coordinate that is not finite go in a last cell of
// their own, which bounds nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Parallel.h"
#include "render/PaintBuffers.h"

namespace vantrel {

struct TCellBox {
  float Min[3], Max[3];
};

struct TAtomCells {
  // The coordinates these were built from; a redraw uses the cells only for them.
  const float* Source = nullptr;
  std::int32_t Count = 0;
  // Cell c holds positions First[c] .. First[c + 1] - 1; no cell is empty.
  std::vector<std::uint32_t> First;
  std::vector<TCellBox> Boxes;
  bool LastUnbounded = false;    // the last cell holds the atoms with a coordinate not finite
  TBuffer<std::uint32_t> Atoms;  // the atom at each position, ascending within a cell
  TBuffer<float> Coords;         // its x, y, z at 3 x position

  std::size_t Cells() const { return Boxes.size(); }
  bool BuiltFrom(const float* coords, std::int32_t count) const {
    return count > 0 && coords == Source && count == Count;
  }
};

inline constexpr std::int32_t kAtomsPerCell = 64;

// Groups count atoms (x, y, z of atom i at coords[3i..3i+2]) into cells of
// about atomsPerCell atoms, on parallel's threads when given; count 0 leaves
// the cells empty. Raises std::bad_alloc when the copy cannot be held.
void BuildAtomCells(const float* coords, std::int32_t count, TAtomCells& cells, const TParallel* parallel,
                    std::int32_t atomsPerCell = kAtomsPerCell);

}  // namespace vantrel
