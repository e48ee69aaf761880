#pragma once
// Turns viewer.Reader.XyzFileName into the molecule on show: resets the
// rotation, reads the atoms, fits the zoom to the viewer's outer size, prepares
// the shading and draws. Errors are raised as TError; the state each failing
// step leaves stays.

#include "core/Parallel.h"
#include "render/ScenePainter.h"
#include "view/ViewerState.h"

namespace vantrel {

// The read and the bounds run on parallel's threads; target names where and by
// which route the first view is drawn.
void LoadXyzFile(TViewer& viewer, TViewSize size, TSceneTarget target, const TParallel& parallel);

// The load's steps before and after the read, for a caller that reads or
// draws in its own way.
// Every load starts from the same view: the unit diagonal, then turned by 20
// degrees about x, then y.
void ResetRotation(TAffineMatrix& modelMatrix, TAffineMatrix& dragMatrix);
// The zoom that fits the largest extent of b into the window, times the Scale
// setting: ZoomFactor = BaseZoomFactor, ZoomRatio 1. A molecule without extent
// fails ("Floating point division by zero") before the zoom state changes; a
// scale of 0 fails on the ratio (0 / 0), after the factors are stored.
void FitZoom(TZoomState& zoom, const TBounds& b, TViewSize size, float scaleFactor);
// The same, a failure recorded in steps instead of raised (core/FloatChecks.h),
// with the zoom state as FitZoom leaves it then.
void FitZoom(TZoomState& zoom, const TBounds& b, TViewSize size, float scaleFactor, TFloatSteps& steps);
// The load's steps after the bounds: the zoom fitted to viewer.Atoms.Bounds
// and the Scale setting (FitZoom, raising its errors), then the disc template.
void FitViewToAtoms(TViewer& viewer, TViewSize size);

}  // namespace vantrel
