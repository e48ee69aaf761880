#include "ui/ViewInteraction.h"

#include "core/FloatChecks.h"
#include "render/ScenePainter.h"

namespace vantrel {
namespace {

// A pointer coordinate in the ratio's steps. Saturating rather than failing:
// after many zoom-ins the product can pass the 32-bit range, and failing there
// would also block the mouse-up that zooms back out. Both the anchor and the
// new position saturate alike, so the rotation simply stops at that scale.
std::int32_t Scaled(std::int32_t coordinate, float ratio) {
  return FloorSaturated(static_cast<long double>(coordinate) * ratio);
}

void Redraw(const TViewContext& context) {
  context.Surface.Clear();
  RenderScene(SceneOf(context.Viewer), context.Size, context.Viewer.Projection, context.Viewer.Shade, context.Surface);
}

// The ratio of the zoom before this event's own step, and the anchors in it.
void StoreRatioAndAnchors(const TViewContext& context, std::int32_t x, std::int32_t y) {
  TZoomState& zoom = context.Viewer.Zoom;
  zoom.ZoomRatio = ToSingle(Divide(zoom.ZoomFactor, zoom.BaseZoomFactor));
  context.Interaction.DragAnchorX = Scaled(x, zoom.ZoomRatio);
  context.Interaction.DragAnchorY = Scaled(y, zoom.ZoomRatio);
}

}  // namespace

void PaintBox1MouseUp(TViewContext context, TMouseButton button, std::int32_t x, std::int32_t y) {
  StoreRatioAndAnchors(context, x, y);
  if (button == TMouseButton::Right || button == TMouseButton::Middle) {
    TZoomState& zoom = context.Viewer.Zoom;
    const long double step = context.Viewer.Settings.ZoomStep;
    const long double factor = zoom.ZoomFactor;
    // A step of 1 or more would reach zero or flip the picture, so the zoom
    // falls back to a small fixed scale instead.
    zoom.ZoomFactor = 1.0L - step > 0.0L ? ToSingle(factor - factor * step) : 0.1f;
  }
  Redraw(context);
}

void PaintBox1DragDrop(TViewContext context, std::int32_t x, std::int32_t y) {
  StoreRatioAndAnchors(context, x, y);
  TZoomState& zoom = context.Viewer.Zoom;
  const long double factor = zoom.ZoomFactor;
  zoom.ZoomFactor = ToSingle(factor * context.Viewer.Settings.ZoomStep + factor);
  Redraw(context);
}

void PaintBox1DragOver(TViewContext context, std::int32_t x, std::int32_t y, TDragState /*state*/) {
  TViewer& viewer = context.Viewer;
  TInteractionState& interaction = context.Interaction;
  const float ratio = viewer.Zoom.ZoomRatio;
  const std::int32_t sx = Scaled(x, ratio);
  const std::int32_t sy = Scaled(y, ratio);

  viewer.DragMatrix.Identity();
  // Vertical movement over the width, horizontal over the height: a movement as
  // long as that side turns the molecule once round. The ratio cancels out of
  // the angle per pixel; it only sets the steps the positions are floored in.
  // Differences in 64 bits, since saturated coordinates may lie 2^32 apart.
  const long double dy = static_cast<long double>(static_cast<std::int64_t>(interaction.DragAnchorY) - sy);
  const long double dx = static_cast<long double>(static_cast<std::int64_t>(sx) - interaction.DragAnchorX);
  const float angleX = ToSingle(Divide(360.0L, static_cast<long double>(context.Size.Width) * ratio) * dy);
  const float angleY = ToSingle(Divide(360.0L, static_cast<long double>(context.Size.Height) * ratio) * dx);
  viewer.DragMatrix.RotateX(angleX);
  viewer.DragMatrix.RotateY(angleY);
  viewer.ModelMatrix.Compose(viewer.DragMatrix);

  Redraw(context);
  // Only a drawn step moves the anchor, so a failed redraw is retried in full
  // by the next movement.
  interaction.DragAnchorX = sx;
  interaction.DragAnchorY = sy;
}

void ScrollBar1Change(TViewContext context, std::int32_t position) {
  const std::int64_t d = static_cast<std::int64_t>(position) - context.Interaction.LastHScrollPos;
  context.Interaction.LastHScrollPos = position;
  context.Viewer.ModelMatrix.Translate(static_cast<float>(-d), 0.0f, 0.0f);
  Redraw(context);
}

// Not negated, unlike the horizontal bar: with the view's y axis pointing up,
// both bars then move the picture against the thumb.
void ScrollBar2Change(TViewContext context, std::int32_t position) {
  const std::int64_t d = static_cast<std::int64_t>(position) - context.Interaction.LastVScrollPos;
  context.Interaction.LastVScrollPos = position;
  context.Viewer.ModelMatrix.Translate(0.0f, static_cast<float>(d), 0.0f);
  Redraw(context);
}

}  // namespace vantrel
