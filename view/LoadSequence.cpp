#include "view/LoadSequence.h"

#include "core/FloatChecks.h"
#include "core/Parallel.h"
#include "render/AtomShading.h"
#include "render/ScenePainter.h"

namespace vantrel {
namespace {

// A fresh molecule is turned a little about x and then y, so that a flat or
// axis-aligned one shows depth from the first picture.
constexpr float kStartTurnDegrees = 20.0f;
// The fitted molecule takes 70% of the smaller side, leaving a margin for the
// discs at its edge.
constexpr long double kFitFraction = 0.7L;

}  // namespace

void ResetRotation(TAffineMatrix& modelMatrix, TAffineMatrix& dragMatrix) {
  modelMatrix.SetUnitDiagonal();
  dragMatrix.SetUnitDiagonal();
  modelMatrix.RotateX(kStartTurnDegrees);
  modelMatrix.RotateY(kStartTurnDegrees);
}

void FitZoom(TZoomState& zoom, const TBounds& b, TViewSize size, float scaleFactor) {
  TFloatSteps steps;
  FitZoom(zoom, b, size, scaleFactor, steps);
  steps.Raise();
}

void FitZoom(TZoomState& zoom, const TBounds& b, TViewSize size, float scaleFactor, TFloatSteps& steps) {
  const float w = steps.Single(static_cast<long double>(b.XMax) - b.XMin);
  const float h = steps.Single(static_cast<long double>(b.YMax) - b.YMin);
  const float d = steps.Single(static_cast<long double>(b.ZMax) - b.ZMin);
  float largest = w;
  if (h > largest) largest = h;
  if (d > largest) largest = d;

  // A molecule without extent fails here, before the zoom state changes.
  const float a = steps.Single(steps.Divide(size.Width, largest));
  const float bv = steps.Single(steps.Divide(size.Height, largest));
  const float fit = a < bv ? a : bv;

  const float factor = steps.Single((kFitFraction * fit) * static_cast<long double>(scaleFactor));
  if (steps.Failed()) return;
  zoom.ZoomFactor = factor;
  zoom.BaseZoomFactor = zoom.ZoomFactor;
  const float ratio = steps.Single(steps.Divide(zoom.ZoomFactor, zoom.BaseZoomFactor));  // 0/0 when Scale is 0
  if (steps.Failed()) return;
  zoom.ZoomRatio = ratio;
}

void FitViewToAtoms(TViewer& viewer, TViewSize size) {
  FitZoom(viewer.Zoom, viewer.Atoms.Bounds, size, viewer.Settings.ScaleFactor);
  BuildDiscTemplate(viewer.Shade);
}

void LoadXyzFile(TViewer& viewer, TViewSize size, TSceneTarget target, const TParallel& parallel) {
  ResetRotation(viewer.ModelMatrix, viewer.DragMatrix);
  // The cells group the atoms on show: none while the store changes, so a
  // failed read leaves none that could be taken for its atoms.
  viewer.Cells = TAtomCells();
  ReadXyzAtoms(viewer.Reader, viewer.Atoms, viewer.Format.DecimalSeparator, parallel);
  ComputeBounds(viewer.Atoms, parallel);
  const TAtomView atoms = AllAtoms(viewer.Atoms);
  BuildAtomCells(atoms.Coords, atoms.Count, viewer.Cells, &parallel);
  FitViewToAtoms(viewer, size);
  RenderScene(SceneOf(viewer), size, viewer.Projection, viewer.Shade, target);
}

}  // namespace vantrel
