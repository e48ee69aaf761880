#include "ui/OuterSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vantrel {
namespace {

// The frame as the window system reports it; null until it knows one.
QMargins ReportedFrame(const QWidget& window) {
  const QRect client = window.geometry();
  const QRect outer = window.frameGeometry();
  return QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                  outer.bottom() - client.bottom());
}

QSize Shrunk(QSize outer, const QMargins& frame) {
  return QSize(outer.width() - frame.left() - frame.right(), outer.height() - frame.top() - frame.bottom());
}

}  // namespace

QSize TOuterSize::Of(const QWidget& window) const { return window.size().grownBy(Frame(window)); }

QMargins TOuterSize::Frame(const QWidget& window) const {
  const QMargins reported = ReportedFrame(window);
  return reported.isNull() ? estimate_ : reported;
}

void TOuterSize::SizeClient(QWidget& window) {
  window.resize(Shrunk(requested_, Frame(window)));
  lastSet_ = window.size();
}

void TOuterSize::Request(QWidget& window, QSize outer) {
  requested_ = outer;
  pending_ = true;
  SizeClient(window);
}

void TOuterSize::PrepareFirstShow(QWidget& window) {
  if (!pending_) {
    requested_ = Of(window);
    pending_ = true;
  }
  const QPoint outerTopLeft = CentredTopLeft(window, requested_);
  // Before the native window exists a position is the frame's, which the
  // window manager keeps whatever frame it adds: right even if it tells none.
  const bool created = window.testAttribute(Qt::WA_WState_Created);
  if (!created) window.move(outerTopLeft);
  window.winId();
  if (const std::optional<QMargins> frame = askFrame_(window)) estimate_ = *frame;
  const QMargins frame = Frame(window);
  if (frame.isNull() && !created) return;
  SizeClient(window);
  // Sizing a native window makes a position the client area's, less the
  // frame the window system reports.
  const QMargins reported = ReportedFrame(window);
  window.move(outerTopLeft + QPoint(frame.left() - reported.left(), frame.top() - reported.top()));
  // A hidden native window takes a new geometry only when it is shown; a
  // window manager may report the old one back meanwhile (openbox answers the
  // frame request so), and Qt would take that for the window's size.
  if (QWindow* native = window.windowHandle()) native->setGeometry(window.geometry());
}

void TOuterSize::Settle(QWidget& window) {
  if (!pending_ || !window.testAttribute(Qt::WA_WState_Created)) return;
  const QMargins reported = ReportedFrame(window);
  if (reported.isNull()) return;
  pending_ = false;
  if (window.size() != lastSet_) return;
  if (Shrunk(requested_, reported) != window.size()) SizeClient(window);
}

QPoint CentredTopLeft(const QWidget& window, QSize outer) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return QPoint(0, 0);
  const QRect area = screen->geometry();
  const int left = std::max(0, (area.width() - outer.width()) / 2);
  const int top = std::max(0, (area.height() - outer.height()) / 2);
  return area.topLeft() + QPoint(left, top);
}

}  // namespace vantrel
