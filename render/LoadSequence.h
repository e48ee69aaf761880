#pragma once
// Turns viewer.Reader.XyzFileName into the molecule on show: resets the
// rotation, reads the atoms, fits the zoom to the viewer's outer size, prepares
// the shading and draws. Errors are raised as TError; the state each failing
// step leaves stays.

#include "render/DrawingSurface.h"
#include "render/ViewerState.h"

namespace vantrel {

void LoadXyzFile(TViewer& viewer, TViewSize size, TDrawingSurface& surface);

// The load's steps before and after the read, for a caller that reads or
// draws in its own way:
// ModelMatrix and DragMatrix to the unit diagonal, then ModelMatrix turned by
// 20 degrees about x and then about y.
void ApplyStartTurn(TViewer& viewer);
// The zoom that fits viewer.Atoms.Bounds to the viewer's outer size at the
// Scale setting: ZoomFactor = BaseZoomFactor, ZoomRatio 1. Raises as the load
// does ("Floating point division by zero" for a molecule without extent, ...).
void FitZoomToBounds(TViewer& viewer, TViewSize size);

}  // namespace vantrel
