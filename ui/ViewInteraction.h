#pragma once
// The viewer's mouse and scroll-bar handlers: rotate on drag-over, zoom in on a
// drop, zoom out on a right or middle mouse-up, pan with the scroll bars. Each
// ends with a clear of the surface and RenderScene. Errors are raised as TError.

#include <cstdint>

#include "render/ScenePainter.h"
#include "render/ViewerState.h"
#include "ui/DragTracker.h"

namespace vantrel {

struct TInteractionState {
  std::int32_t DragAnchorX = 0;
  std::int32_t DragAnchorY = 0;
  std::int32_t LastHScrollPos = 0;
  std::int32_t LastVScrollPos = 0;
};

// The context one handler works on: the viewer's logic state, this state, the
// window's outer size at the moment of the event, and its drawing surface.
struct TViewContext {
  TViewer& Viewer;
  TInteractionState& Interaction;
  TViewSize Size;
  TSceneTarget Surface;
};

void PaintBox1MouseUp(TViewContext context, TMouseButton button, std::int32_t x, std::int32_t y);
void PaintBox1DragDrop(TViewContext context, std::int32_t x, std::int32_t y);
void PaintBox1DragOver(TViewContext context, std::int32_t x, std::int32_t y, TDragState state);
void ScrollBar1Change(TViewContext context, std::int32_t position);
void ScrollBar2Change(TViewContext context, std::int32_t position);

}  // namespace vantrel
