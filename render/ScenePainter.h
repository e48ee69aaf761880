#pragma once
// Draws the atom store: builds ViewMatrix from the bounds, ModelMatrix,
// ZoomFactor and the viewer's outer size, projects every atom, orders them by
// depth (ascending, file order among equals) and draws each with DrawAtom.
// Paints over the surface; never erases it. Errors are raised as TError.
//
// On a TRasterSurface the atoms are painted nearest first, each pixel written
// once, hidden discs skipped; the pixels and the state left behind are exactly
// those of drawing every disc back to front, which other surfaces get.

#include <cstdint>
#include <vector>

#include "render/DrawingSurface.h"
#include "render/ViewerState.h"

namespace vantrel {

// A Width of 0 has no depth scale: the depth factor is 0 (every atom at depth 8),
// ViewMatrix is completed, and nothing is drawn or raised.
void RenderScene(TViewer& viewer, TViewSize size, TDrawingSurface& surface);
// RenderScene's first part: ViewMatrix rebuilt, the projection marked stale,
// nothing drawn. ProjectAtoms then gives the positions RenderScene draws at.
void BuildViewMatrix(TViewer& viewer, TViewSize size);
void ProjectAtoms(TViewer& viewer);
void DrawAtomsByDepth(TViewer& viewer, TDrawingSurface& surface);

// Draw orders over projected (x, y, depth) triples: entries are 3 x atom number,
// ascending depth, atoms of equal depth in file order.
// The early-stopping bubble sort, about count^2 / 2 comparisons at worst:
std::vector<std::int32_t> BubbleSortOrder(const std::int32_t* projected, std::int32_t count);
// The same order from a stable counting sort (radix sort for wide depth ranges):
std::vector<std::int32_t> DepthOrder(const std::int32_t* projected, std::int32_t count);

}  // namespace vantrel
