#pragma once
// Feeds a TDragTracker from Qt's input on the drawing widget.
//
// A left press on the drawing starts the drag at once. Qt's implicit grab then
// brings every move and release to the drawing while a button is held, even
// over the scroll bars, the button or outside the window; those positions are
// passed on as "not over the drawing" (a rectangle test). While a drag lasts:
// the cursor is the drag cursor over the drawing and the no-drop cursor
// elsewhere; Escape and Ctrl are seen wherever the keyboard focus is (and are
// kept from the focused widget); losing the capture cancels the drag: a modal
// window (an error box, a dialog) blocking the window, the window deactivated
// or losing focus, the application leaving the active state, the drawing
// hidden, another widget or a popup taking the mouse, or a move that arrives
// with the left button no longer held (a missed release).
// While idle only releases matter: a release on the drawing is a mouse-up.
//
// Each input runs inside the boundary given here, as one event: a handler's
// error skips the rest of that input's events (the tracker does so) and the
// boundary shows it once the tracker has returned. The error box blocks the
// window, so the drag ends as for a lost capture before the box takes any
// input: a release made while the box is up is not needed, and once it has
// gone no move runs a drag handler until the next press. A handler that opens
// a window itself runs a nested event loop inside the tracker's call; input
// seen meanwhile belongs to that window and is not fed back (the tracker is
// not re-entrant), and a capture loss seen meanwhile cancels the drag once
// the call has returned.

#include <QObject>
#include <Qt>

#include <functional>

#include "view/DragTracker.h"

class QEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace vantrel {

// Runs one input's events; an error in them ends them and is shown.
using TInputBoundary = std::function<void(const std::function<void()>& input)>;

class TDragInput : public QObject {
 public:
  // Parented to drawing; the tracker must outlive this object.
  TDragInput(QWidget* drawing, TDragTracker& tracker, TInputBoundary boundary);
  ~TDragInput() override;

  TDragInput(const TDragInput&) = delete;
  TDragInput& operator=(const TDragInput&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TApplicationFilter;

  bool FilterDrawing(QEvent* event);
  bool FilterApplication(QObject* watched, QEvent* event);
  bool HandleMouse(QMouseEvent* event);
  bool HandleKey(QKeyEvent* event);
  void LoseCapture();
  void Feed(const std::function<void()>& step);
  void SyncDragMode();
  void EndDragMode();

  QWidget* drawing_;
  TDragTracker& tracker_;
  TInputBoundary boundary_;
  TApplicationFilter* applicationFilter_;
  bool feeding_ = false;
  bool cancelPending_ = false;
  bool dragMode_ = false;  // cursor, tracking and application filter are set up
  bool hadMouseTracking_ = false;
  Qt::CursorShape cursorShape_ = Qt::ArrowCursor;
  QMetaObject::Connection stateConnection_;
};

}  // namespace vantrel
