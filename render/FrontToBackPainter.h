#pragma once
// The raster route of a redraw: the discs painted nearest first straight into
// a raster's pixels, every pixel written once, hidden discs skipped. The
// pixels and the state it leaves are exactly those of drawing every disc
// back to front with DrawAtom.
//
// The drawing is cut into bands of rows, each painted by one task, in depth
// order, with just the discs that reach it; no two tasks touch one pixel, so
// the picture cannot depend on how the tasks are scheduled.

#include <cstdint>

#include "core/Parallel.h"
#include "molecule/AtomColor.h"
#include "render/PaintBuffers.h"
#include "render/PaintState.h"
#include "render/RasterSurface.h"

namespace vantrel {

struct TDiscsToPaint {
  const std::int32_t* Projected = nullptr;  // x, y, depth of atom k at 3k .. 3k+2
  const TAtomColor* Colors = nullptr;
  std::int32_t Count = 0;
  std::int32_t AtomSize = 0;
  std::int32_t ShadeCount = 0;
};

// Paints the discs and leaves shade and the surface's fill colour as the last
// DrawAtom of the back-to-front order would. Without threads (parallel null,
// or of one thread) the whole drawing is one band painted on the calling
// thread. bandRows, when above 0, asks for bands of that many rows (rounded up
// to a power of two, at least 8); 0 lets the painter choose. Raises
// std::bad_alloc when its buffers cannot grow.
void PaintFrontToBack(const TDiscsToPaint& discs, TShadeState& shade, TRasterSurface& surface,
                      const TParallel* parallel, std::int32_t bandRows, TPaintBuffers& buffers);

// Leaves the ramp, the surface's fill colour and the current atom as the last
// DrawAtom of the back-to-front order, that of lastAtom at lastDepth, would
// (nothing when lastAtom is -1).
void LeaveShadeOfLastDisc(const TDiscsToPaint& discs, std::int32_t lastAtom, std::int32_t lastDepth,
                          TShadeState& shade, TRasterSurface& surface);

}  // namespace vantrel
