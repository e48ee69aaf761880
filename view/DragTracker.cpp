#include "view/DragTracker.h"

namespace vantrel {

void TDragTracker::EmitDragOver(std::int32_t x, std::int32_t y, TDragState state) const {
  if (sink_.DragOver) sink_.DragOver(x, y, state);
}

// Leaves the drawing at the last position and, for a release, drops there.
// Called only while dragging over the drawing; the tracker is idle before the
// first event goes out, so a throwing handler cannot leave a half-ended drag.
void TDragTracker::EndDrag(bool drop) {
  dragging_ = false;
  over_ = false;
  const std::int32_t x = lastX_;
  const std::int32_t y = lastY_;
  EmitDragOver(x, y, TDragState::Leave);
  if (drop && sink_.DragDrop) sink_.DragDrop(x, y);
}

void TDragTracker::ButtonPressed(TMouseButton button, std::int32_t x, std::int32_t y, bool overDrawing) {
  if (dragging_ || button != TMouseButton::Left || !overDrawing) return;
  dragging_ = true;
  over_ = true;
  lastX_ = x;
  lastY_ = y;
  EmitDragOver(x, y, TDragState::Enter);
  EmitDragOver(x, y, TDragState::Move);
}

void TDragTracker::ButtonReleased(TMouseButton button, std::int32_t x, std::int32_t y, bool overDrawing) {
  if (!dragging_) {
    if (overDrawing && sink_.MouseUp) sink_.MouseUp(button, x, y);
    return;
  }
  if (button == TMouseButton::Middle) return;
  if (over_) {
    EndDrag(true);
  } else {
    dragging_ = false;
  }
}

void TDragTracker::PointerMoved(std::int32_t x, std::int32_t y, bool overDrawing) {
  if (!dragging_) return;
  if (over_) {
    if (overDrawing) {
      lastX_ = x;
      lastY_ = y;
      EmitDragOver(x, y, TDragState::Move);
    } else {
      over_ = false;
      EmitDragOver(lastX_, lastY_, TDragState::Leave);
    }
  } else if (overDrawing) {
    over_ = true;
    lastX_ = x;
    lastY_ = y;
    EmitDragOver(x, y, TDragState::Enter);
    EmitDragOver(x, y, TDragState::Move);
  }
}

void TDragTracker::CtrlChanged() {
  if (dragging_ && over_) EmitDragOver(lastX_, lastY_, TDragState::Move);
}

void TDragTracker::EscapePressed() {
  if (!dragging_) return;
  if (over_) {
    EndDrag(false);
  } else {
    dragging_ = false;
  }
}

void TDragTracker::CaptureLost() { EscapePressed(); }

}  // namespace vantrel
