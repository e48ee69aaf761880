#pragma once
// Turns raw pointer and keyboard input on the drawing into the drag events the
// view handlers expect: a left press over the drawing starts a drag at once (no
// threshold); while it lasts the drawing sees enter / move / leave, and a left
// or right release over the drawing drops at the last position the drag saw.
// Plain C++: the window feeds it and forwards what it emits.
//
// The whole behaviour, state x input -> events (in order) -> next state. Idle,
// Over (dragging, over the drawing) and Elsewhere (dragging, not over it); p is
// the input's position, last the position of the latest move the drag saw over
// the drawing. Every input not in this table emits nothing and keeps the state.
//
//   Idle      left press over         Enter(p) Move(p)   Over, last := p
//   Idle      release over (any btn)  MouseUp(btn, p)    Idle
//   Over      move over               Move(p)            Over, last := p
//   Over      move not over           Leave(last)        Elsewhere
//   Over      Ctrl changed            Move(last)         Over
//   Over      left/right release      Leave(last) Drop(last)  Idle
//   Over      Escape, capture lost    Leave(last)        Idle
//   Elsewhere move over               Enter(p) Move(p)   Over, last := p
//   Elsewhere left/right release,
//             Escape, capture lost    -                  Idle
//
// So, among the inputs that do nothing: a press while dragging (a right press,
// a second left press: the drag goes on), a middle release while dragging (only
// left and right end a drag), a left press not over the drawing (a drag belongs
// to the drawing alone), any press of the right or middle button (there is no
// mouse-down handler), releases not over the drawing while idle, and moves,
// Ctrl, Escape and capture loss while idle. A release during a drag ignores its
// own position and flag: the drag's state decides, and a drop uses last.
// An idle left release over the drawing follows a drag that was cancelled while
// the button was held; which releases reach the tracker (the implicit grab of
// the press) is the window's business.
//
// The state moves on before the events go out; when a sink throws, the rest of
// that input's events are skipped and the error reaches the caller. Not
// re-entrant: a sink must not feed the tracker.

#include <cstdint>
#include <functional>
#include <utility>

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
  // An empty function in the sink drops its events.
  void ButtonPressed(TMouseButton button, std::int32_t x, std::int32_t y, bool overDrawing);
  void ButtonReleased(TMouseButton button, std::int32_t x, std::int32_t y, bool overDrawing);
  void PointerMoved(std::int32_t x, std::int32_t y, bool overDrawing);
  void CtrlChanged();      // Ctrl pressed or released
  void EscapePressed();
  void CaptureLost();      // window deactivated, another grab

  bool Dragging() const { return dragging_; }
  bool OverDrawing() const { return over_; }  // meaningful while dragging
  // The position a Leave, a Ctrl move or a drop would use; meaningful while dragging.
  std::int32_t LastX() const { return lastX_; }
  std::int32_t LastY() const { return lastY_; }

 private:
  void EmitDragOver(std::int32_t x, std::int32_t y, TDragState state) const;
  void EndDrag(bool drop);

  TDragSink sink_;
  bool dragging_ = false;
  bool over_ = false;
  std::int32_t lastX_ = 0;
  std::int32_t lastY_ = 0;
};

}  // namespace vantrel
