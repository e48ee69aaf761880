#include "view/ViewInteraction.h"

#include "core/FloatChecks.h"
#include "render/ScenePainter.h"

namespace vantrel {
namespace {

// The scale a zoom-out falls back to when its step would reach zero or beyond.
constexpr float kFallbackZoomFactor = 0.1f;

// A pointer coordinate in the ratio's steps. Saturating rather than failing:
// after many zoom-ins the product can pass the 32-bit range, and failing there
// would also block the mouse-up that zooms back out. Both the anchor and the
// new position saturate alike, so the rotation simply stops at that scale.
std::int32_t Scaled(std::int32_t coordinate, float ratio) {
  return FloorSaturated(static_cast<long double>(coordinate) * ratio);
}

// The ratio of the zoom before this event's own step, and the anchors in it.
void StoreRatioAndAnchors(TZoomState& zoom, TInteractionState& interaction, std::int32_t x, std::int32_t y) {
  zoom.ZoomRatio = ToSingle(Divide(zoom.ZoomFactor, zoom.BaseZoomFactor));
  interaction.DragAnchorX = Scaled(x, zoom.ZoomRatio);
  interaction.DragAnchorY = Scaled(y, zoom.ZoomRatio);
}

}  // namespace

void RedrawScene(TViewer& viewer, TViewSize size, TSceneTarget target) {
  target.Clear();
  RenderScene(SceneOf(viewer), size, viewer.Projection, viewer.Shade, target);
}

void TurnModel(TAffineMatrix& modelMatrix, TAffineMatrix& dragMatrix, float angleX, float angleY) {
  dragMatrix.Identity();
  dragMatrix.RotateX(angleX);
  dragMatrix.RotateY(angleY);
  modelMatrix.Compose(dragMatrix);
}

void ZoomOutByRelease(TZoomState& zoom, TInteractionState& interaction, float zoomStep, TMouseButton button,
                      std::int32_t x, std::int32_t y, const TRedraw& redraw) {
  StoreRatioAndAnchors(zoom, interaction, x, y);
  if (button == TMouseButton::Right || button == TMouseButton::Middle) {
    const long double step = zoomStep;
    const long double factor = zoom.ZoomFactor;
    // A step of 1 or more would reach zero or flip the picture, so the zoom
    // falls back to a small fixed scale instead.
    zoom.ZoomFactor = 1.0L - step > 0.0L ? ToSingle(factor - factor * step) : kFallbackZoomFactor;
  }
  redraw();
}

void ZoomInByDrop(TZoomState& zoom, TInteractionState& interaction, float zoomStep, std::int32_t x, std::int32_t y,
                  const TRedraw& redraw) {
  StoreRatioAndAnchors(zoom, interaction, x, y);
  const long double factor = zoom.ZoomFactor;
  zoom.ZoomFactor = ToSingle(factor * zoomStep + factor);
  redraw();
}

void TurnByDrag(TAffineMatrix& modelMatrix, TAffineMatrix& dragMatrix, TInteractionState& interaction, float zoomRatio,
                TViewSize size, std::int32_t x, std::int32_t y, TDragState /*state*/, const TRedraw& redraw) {
  const std::int32_t sx = Scaled(x, zoomRatio);
  const std::int32_t sy = Scaled(y, zoomRatio);

  // Reset before the angles, so a step whose angles fail leaves no turn of
  // the step before it behind.
  dragMatrix.Identity();
  // Vertical movement over the width, horizontal over the height: a movement as
  // long as that side turns the molecule once round. The ratio cancels out of
  // the angle per pixel; it only sets the steps the positions are floored in.
  // Differences in 64 bits, since saturated coordinates may lie 2^32 apart.
  const long double dy = static_cast<long double>(static_cast<std::int64_t>(interaction.DragAnchorY) - sy);
  const long double dx = static_cast<long double>(static_cast<std::int64_t>(sx) - interaction.DragAnchorX);
  const float angleX = ToSingle(Divide(360.0L, static_cast<long double>(size.Width) * zoomRatio) * dy);
  const float angleY = ToSingle(Divide(360.0L, static_cast<long double>(size.Height) * zoomRatio) * dx);
  TurnModel(modelMatrix, dragMatrix, angleX, angleY);

  redraw();
  // Only a drawn step moves the anchor, so a failed redraw is retried in full
  // by the next movement.
  interaction.DragAnchorX = sx;
  interaction.DragAnchorY = sy;
}

void PanHorizontally(TAffineMatrix& modelMatrix, TInteractionState& interaction, std::int32_t position,
                     const TRedraw& redraw) {
  const std::int64_t d = static_cast<std::int64_t>(position) - interaction.LastHScrollPos;
  interaction.LastHScrollPos = position;
  modelMatrix.Translate(static_cast<float>(-d), 0.0f, 0.0f);
  redraw();
}

// Not negated, unlike the horizontal bar: with the view's y axis pointing up,
// both bars then move the picture against the thumb.
void PanVertically(TAffineMatrix& modelMatrix, TInteractionState& interaction, std::int32_t position,
                   const TRedraw& redraw) {
  const std::int64_t d = static_cast<std::int64_t>(position) - interaction.LastVScrollPos;
  interaction.LastVScrollPos = position;
  modelMatrix.Translate(0.0f, static_cast<float>(d), 0.0f);
  redraw();
}

}  // namespace vantrel
