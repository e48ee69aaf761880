#pragma once
// The raster route by cells of atoms: the same pixels and state as
// PaintFrontToBack, with work that grows with what shows rather than with the
// atoms. Depths are taken nearest first in steps; at the start of a step each
// cell whose nearest depth falls in it is either passed over for good, when
// nearer discs already cover every box its discs could have, or opened: its
// atoms projected from the cells' copy. Each band then paints the discs of
// its open cells at the step's depths, nearest first, the later atom first
// among equal depths; a cell hidden in a band is dropped from it. The atom
// drawn last back to front, which sets the shading state, is found among the
// cells that can hold the deepest atom.

#include <cstdint>

#include "core/Parallel.h"
#include "geometry/AffineMatrix.h"
#include "render/AtomCells.h"
#include "render/FrontToBackPainter.h"
#include "render/PaintBuffers.h"
#include "render/PaintState.h"
#include "render/RasterSurface.h"

namespace vantrel {

// The view of the atoms of a cell whose box is box, through view (of finite
// coefficients), for discs of atomSize: every position TransformPoints gives
// such an atom, less AtomBoxOffset of its depth index, lies within it.
TCellView CellViewOf(const TCellBox& box, const TAffineMatrix& view, std::int32_t atomSize);

// Whether the cells route can draw discs of this side through view on the
// surface: a side of 1 or more, a drawing, and a view of finite
// coefficients. Else PaintFrontToBack does.
bool CellsCanPaint(std::int32_t atomSize, const TAffineMatrix& view, const TRasterSurface& surface);

// Paints as PaintFrontToBack does the discs of the atoms at coords, which the
// cells were built from, through view (discs.Projected is not read);
// meanwhile fills projected, room for discs.Count atoms, as ProjectAtoms
// would.
void PaintFrontToBackByCells(const TDiscsToPaint& discs, const float* coords, std::int32_t* projected,
                             const TAtomCells& cells, const TAffineMatrix& view, TShadeState& shade,
                             TRasterSurface& surface, const TParallel* parallel, std::int32_t bandRows,
                             TPaintBuffers& buffers);

}  // namespace vantrel
