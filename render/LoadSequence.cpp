/*
 * Runs the whole load in one pass, each step feeding the next: atoms give bounds, bounds give the
 * zoom, and the zoom goes into the scene drawn last.
 */
#include "render/LoadSequence.h"

#include "core/FloatChecks.h"
#include "render/AtomShading.h"
#include "render/ScenePainter.h"

namespace vantrel {

void LoadXyzFile(TViewer& viewer, TViewSize size, TSceneTarget target) {
  viewer.ModelMatrix.SetUnitDiagonal();
  viewer.DragMatrix.SetUnitDiagonal();
  viewer.ModelMatrix.RotateX(20.0f);
  viewer.ModelMatrix.RotateY(20.0f);

  ReadXyzAtoms(viewer.Reader, viewer.Atoms, viewer.Format.DecimalSeparator);
  ComputeBounds(viewer.Atoms);

  const TBounds& b = viewer.Atoms.Bounds;
  const float w = ToSingle(static_cast<long double>(b.XMax) - b.XMin);
  const float h = ToSingle(static_cast<long double>(b.YMax) - b.YMin);
  const float d = ToSingle(static_cast<long double>(b.ZMax) - b.ZMin);
  // Depth counts too, since rotation can turn the z extent into screen width or height.
  float largest = w;
  if (h > largest) largest = h;
  if (d > largest) largest = d;

  // A molecule without extent fails here, before the zoom state changes.
  const float a = ToSingle(Divide(size.Width, largest));
  const float bv = ToSingle(Divide(size.Height, largest));
  const float fit = a < bv ? a : bv;

  TZoomState& zoom = viewer.Zoom;
  // An 800 x 600 view and a largest extent of 20 give fits of 40 and 30; at ScaleFactor 1 the zoom
  // is 0.7 x 30 = 21.
  zoom.ZoomFactor = ToSingle((0.7L * fit) * static_cast<long double>(viewer.Settings.ScaleFactor));
  zoom.BaseZoomFactor = zoom.ZoomFactor;
  zoom.ZoomRatio = ToSingle(Divide(zoom.ZoomFactor, zoom.BaseZoomFactor));  // 0/0 when Scale is 0

  BuildDiscTemplate(viewer.Shade);
  // Marks the old projection stale, so the new atoms are projected afresh.
  RenderScene(SceneOf(viewer), size, viewer.Projection, viewer.Shade, target);
}

}  // namespace vantrel
