#pragma once
// The viewer's mouse and scroll-bar handlers: rotate on drag-over, zoom in on a
// drop, zoom out on a right or middle mouse-up, pan with the scroll bars. Each
// takes what it changes by reference and what it only reads by value, and
// ends with the redraw it is handed (the rotation moves its anchor after it).
// Errors are raised as TError; what a handler changed before one stays.

#include <cstdint>
#include <functional>

#include "geometry/AffineMatrix.h"
#include "render/ScenePainter.h"
#include "view/DragTracker.h"
#include "view/ViewerState.h"

namespace vantrel {

struct TInteractionState {
  // The pointer at the last drag-over, drop or mouse-up, in drawing pixels
  // times ZoomRatio, floored. Kept across loads.
  std::int32_t DragAnchorX = 0;
  std::int32_t DragAnchorY = 0;
  // The scroll bars' positions at their last change.
  std::int32_t LastHScrollPos = 0;
  std::int32_t LastVScrollPos = 0;
};

// Clears the drawing and draws the whole scene again.
using TRedraw = std::function<void()>;

// The viewer's redraw: the target cleared, then the viewer's scene drawn at
// the window's outer size.
void RedrawScene(TViewer& viewer, TViewSize size, TSceneTarget target);

// One drag step's turn, as the mouse and vantrel-render's --turn make it:
// angleX degrees about the screen's horizontal axis, then angleY about its
// vertical one, after the turns modelMatrix already holds. dragMatrix is left
// holding the step alone.
void TurnModel(TAffineMatrix& modelMatrix, TAffineMatrix& dragMatrix, float angleX, float angleY);

// Zoom out for the right and middle buttons; any button stores the ratio and the anchor.
void ZoomOutByRelease(TZoomState& zoom, TInteractionState& interaction, float zoomStep, TMouseButton button,
                      std::int32_t x, std::int32_t y, const TRedraw& redraw);
// Zoom in; stores the ratio before the step and the anchor.
void ZoomInByDrop(TZoomState& zoom, TInteractionState& interaction, float zoomStep, std::int32_t x, std::int32_t y,
                  const TRedraw& redraw);
// One rotation step from the anchor to (x, y); size is the window's outer size.
void TurnByDrag(TAffineMatrix& modelMatrix, TAffineMatrix& dragMatrix, TInteractionState& interaction, float zoomRatio,
                TViewSize size, std::int32_t x, std::int32_t y, TDragState state, const TRedraw& redraw);
// Pan by the change of the horizontal or the vertical bar's position.
void PanHorizontally(TAffineMatrix& modelMatrix, TInteractionState& interaction, std::int32_t position,
                     const TRedraw& redraw);
void PanVertically(TAffineMatrix& modelMatrix, TInteractionState& interaction, std::int32_t position,
                   const TRedraw& redraw);

}  // namespace vantrel
