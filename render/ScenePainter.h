#pragma once
// Draws the atom store: builds ViewMatrix from the bounds, ModelMatrix,
// ZoomFactor and the viewer's outer size, projects every atom, orders them by
// depth (ascending, file order among equals) and draws each with DrawAtom.
// Paints over the surface; never erases it. Errors are raised as TError.

#include "render/DrawingSurface.h"
#include "render/ViewerState.h"

namespace vantrel {

void RenderScene(TViewer& viewer, TViewSize size, TDrawingSurface& surface);
void ProjectAtoms(TViewer& viewer);
void DrawAtomsByDepth(TViewer& viewer, TDrawingSurface& surface);

}  // namespace vantrel
