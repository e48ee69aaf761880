#pragma once
// Turns raw pointer and keyboard input on the drawing into the drag events the
// view handlers expect: a left press over the drawing starts a drag at once (no
// threshold); while it lasts the drawing sees enter / move / leave, and a left
// or right release over the drawing drops at the last position the drag saw.
// Plain C++: the window feeds it and forwards what it emits.

#include <cstdint>
#include <functional>

namespace vantrel {

enum class TDragState { Enter, Leave, Move };
enum class TMouseButton { Left, Right, Middle };

struct TDragSink {
  std::function<void(std::int32_t x, std::int32_t y, TDragState state)> DragOver;
  std::function<void(std::int32_t x, std::int32_t y)> DragDrop;
  std::function<void(TMouseButton button, std::int32_t x, std::int32_t y)> MouseUp;
};

class TDragTracker {
 public:
  explicit TDragTracker(TDragSink sink) : sink_(std::move(sink)) {}

  // Input, positions in drawing pixels; overDrawing tells whether the point is
  // on the drawing (false on the scroll bars, the button, outside the window).
  void ButtonPressed(TMouseButton button, std::int32_t x, std::int32_t y, bool overDrawing);
  void ButtonReleased(TMouseButton button, std::int32_t x, std::int32_t y, bool overDrawing);
  void PointerMoved(std::int32_t x, std::int32_t y, bool overDrawing);
  void CtrlChanged();      // Ctrl pressed or released
  void EscapePressed();
  void CaptureLost();      // window deactivated, another grab

  bool Dragging() const { return dragging_; }
  bool OverDrawing() const { return over_; }  // meaningful while dragging

 private:
  TDragSink sink_;
  bool dragging_ = false;
  bool over_ = false;
  std::int32_t lastX_ = 0;
  std::int32_t lastY_ = 0;
};

}  // namespace vantrel
