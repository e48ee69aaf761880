#include "ui/DragInput.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <optional>
#include <utility>

#include "core/FloatChecks.h"

namespace vantrel {
namespace {

std::optional<TMouseButton> MapButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return TMouseButton::Left;
    case Qt::RightButton: return TMouseButton::Right;
    case Qt::MiddleButton: return TMouseButton::Middle;
    default: return std::nullopt;
  }
}

// Positions are whole drawing pixels; a fractional (high-dpi) position belongs
// to the pixel it lies in.
std::int32_t Pixel(qreal coordinate) { return FloorSaturated(static_cast<long double>(coordinate)); }

}  // namespace

// The application-wide filter lives in its own object so that the drawing's
// own events, which pass both filters, are handled once.
class TDragInput::TApplicationFilter : public QObject {
 public:
  explicit TApplicationFilter(TDragInput* owner) : QObject(owner), owner_(owner) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return owner_->FilterApplication(watched, event); }

 private:
  TDragInput* owner_;
};

TDragInput::TDragInput(QWidget* drawing, TDragTracker& tracker, TInputBoundary boundary)
    : QObject(drawing),
      drawing_(drawing),
      tracker_(tracker),
      boundary_(std::move(boundary)),
      applicationFilter_(new TApplicationFilter(this)) {
  drawing_->installEventFilter(this);
}

// The drawing may already be half destroyed here (this object is its child),
// so only the application-wide settings are undone.
TDragInput::~TDragInput() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!dragMode_ || application == nullptr) return;
  application->removeEventFilter(applicationFilter_);
  QObject::disconnect(stateConnection_);
  QGuiApplication::restoreOverrideCursor();
}

bool TDragInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched != drawing_) return false;
  return FilterDrawing(event);
}

bool TDragInput::FilterDrawing(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      return HandleMouse(static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return HandleKey(static_cast<QKeyEvent*>(event));
    case QEvent::Hide:
    case QEvent::WindowBlocked:  // a modal window has taken the mouse
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
      // Only a drag in progress reads the tracker: once idle, not even the
      // teardown of the window reaches it.
      if (dragMode_) LoseCapture();
      return false;
    default:
      return false;
  }
}

bool TDragInput::FilterApplication(QObject* watched, QEvent* event) {
  if (watched == drawing_ || !dragMode_) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return HandleKey(static_cast<QKeyEvent*>(event));
    case QEvent::WindowDeactivate:
      if (watched == drawing_->window()) LoseCapture();
      return false;
    case QEvent::FocusOut:
      // The window's focus, not a change of focus between its widgets.
      if (watched == drawing_->window()->windowHandle()) LoseCapture();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      // The implicit grab sends every mouse event to the drawing; one on its
      // way elsewhere means an explicit grab or a popup has taken the mouse.
      const QWidget* grabber = QWidget::mouseGrabber();
      if ((grabber != nullptr && grabber != drawing_) || QApplication::activePopupWidget() != nullptr) LoseCapture();
      return false;
    }
    default:
      return false;
  }
}

bool TDragInput::HandleMouse(QMouseEvent* event) {
  if (feeding_) return true;
  const std::optional<TMouseButton> button = MapButton(event->button());
  const std::int32_t x = Pixel(event->position().x());
  const std::int32_t y = Pixel(event->position().y());
  const bool over = drawing_->rect().contains(x, y);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // Only the left button starts anything; the others have no press handler.
      if (button != TMouseButton::Left) return false;
      Feed([&] { tracker_.ButtonPressed(*button, x, y, over); });
      return true;
    case QEvent::MouseButtonRelease:
      if (!button) return false;
      Feed([&] { tracker_.ButtonReleased(*button, x, y, over); });
      return true;
    case QEvent::MouseMove:
      if (!dragMode_) return false;
      // A drag lasts only while the left button is held; without it a release
      // went elsewhere and the drag must not go on turning the molecule.
      if (!(event->buttons() & Qt::LeftButton)) {
        LoseCapture();
      } else {
        Feed([&] { tracker_.PointerMoved(x, y, over); });
      }
      return true;
    default:
      return false;
  }
}

// Kept from the focused widget while dragging, as the drag owns the keyboard;
// that also sees each key once though it may pass several filters.
bool TDragInput::HandleKey(QKeyEvent* event) {
  if (!dragMode_ || feeding_) return false;
  if (event->key() == Qt::Key_Escape && event->type() == QEvent::KeyPress) {
    Feed([this] { tracker_.EscapePressed(); });
    return true;
  }
  if (event->key() == Qt::Key_Control) {
    if (!event->isAutoRepeat()) Feed([this] { tracker_.CtrlChanged(); });
    return true;
  }
  return false;
}

void TDragInput::LoseCapture() {
  if (feeding_) {
    cancelPending_ = true;
    return;
  }
  Feed([this] { tracker_.CaptureLost(); });
}

void TDragInput::Feed(const std::function<void()>& step) {
  if (feeding_) return;
  cancelPending_ = false;
  boundary_([&] {
    // Cursor and filters follow the tracker's state even when a handler
    // throws, and before the boundary shows the error.
    struct TSync {
      TDragInput& self;
      ~TSync() {
        self.feeding_ = false;
        self.SyncDragMode();
      }
    } sync{*this};
    feeding_ = true;
    step();
  });
  if (cancelPending_) {
    cancelPending_ = false;
    Feed([this] { tracker_.CaptureLost(); });
  }
}

void TDragInput::SyncDragMode() {
  if (!tracker_.Dragging()) {
    if (dragMode_) EndDragMode();
    return;
  }
  const Qt::CursorShape shape = tracker_.OverDrawing() ? Qt::DragMoveCursor : Qt::ForbiddenCursor;
  if (!dragMode_) {
    dragMode_ = true;
    hadMouseTracking_ = drawing_->hasMouseTracking();
    // Moves arrive anyway while a button is held; tracking also brings the
    // buttonless move that shows a missed release.
    drawing_->setMouseTracking(true);
    QCoreApplication::instance()->installEventFilter(applicationFilter_);
    stateConnection_ = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                        [this](Qt::ApplicationState state) {
                                          if (state != Qt::ApplicationActive) LoseCapture();
                                        });
    cursorShape_ = shape;
    QGuiApplication::setOverrideCursor(QCursor(shape));
  } else if (shape != cursorShape_) {
    cursorShape_ = shape;
    QGuiApplication::changeOverrideCursor(QCursor(shape));
  }
}

void TDragInput::EndDragMode() {
  dragMode_ = false;
  QCoreApplication::instance()->removeEventFilter(applicationFilter_);
  QObject::disconnect(stateConnection_);
  drawing_->setMouseTracking(hadMouseTracking_);
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace vantrel
