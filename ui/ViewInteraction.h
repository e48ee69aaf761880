#pragma once
// Transitional, for the callers written before the handlers took only what
// they change (the drag input's tests, the drag benchmark): the handlers of
// view/ViewInteraction.h called with the whole viewer, as before. Remove once
// nothing includes this header; new code calls view/ViewInteraction.h.

#include "view/DragTracker.h"
#include "view/ViewInteraction.h"

namespace vantrel {

struct TViewContext {
  TViewer& Viewer;
  TInteractionState& Interaction;
  TViewSize Size;  // the window's outer size at the event
  TDrawingSurface& Surface;
};

inline void PaintBox1MouseUp(const TViewContext& c, TMouseButton button, std::int32_t x, std::int32_t y) {
  PaintBox1MouseUp(c.Viewer.Zoom, c.Interaction, c.Viewer.Settings.ZoomStep, button, x, y,
                   [&c] { RedrawScene(c.Viewer, c.Size, c.Surface); });
}
inline void PaintBox1DragDrop(const TViewContext& c, std::int32_t x, std::int32_t y) {
  PaintBox1DragDrop(c.Viewer.Zoom, c.Interaction, c.Viewer.Settings.ZoomStep, x, y,
                    [&c] { RedrawScene(c.Viewer, c.Size, c.Surface); });
}
inline void PaintBox1DragOver(const TViewContext& c, std::int32_t x, std::int32_t y, TDragState state) {
  PaintBox1DragOver(c.Viewer.ModelMatrix, c.Viewer.DragMatrix, c.Interaction, c.Viewer.Zoom.ZoomRatio, c.Size, x, y,
                    state, [&c] { RedrawScene(c.Viewer, c.Size, c.Surface); });
}

}  // namespace vantrel
