#pragma once
// A top-level window whose outer size (frame and title bar included) is given.
// Qt sizes only the client area, so the frame is subtracted: the one the
// window manager estimates before the window is first mapped, or the one the
// window system reports once it is on screen.

#include <QMargins>
#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>
#include <utility>

#include "ui/FrameExtents.h"

class QWidget;

namespace vantrel {

// Asks for the frame a window will get (AskFrameExtents; tests give their own).
using TFrameAsker = std::function<std::optional<QMargins>(const QWidget& window)>;

class TOuterSize {
 public:
  explicit TOuterSize(TFrameAsker askFrame = AskFrameExtents) : askFrame_(std::move(askFrame)) {}

  // The outer size: the client size plus the frame the window system
  // reports, or, until it reports one, the window manager's estimate (none
  // where there is no frame: hidden, offscreen, no window manager).
  QSize Of(const QWidget& window) const;

  // Records the wanted outer size and sizes the client area by the frame known now.
  void Request(QWidget& window, QSize outer);

  // Before the window is first shown: places its outer rectangle centred on
  // the screen, creates the native window, asks the window manager for the
  // frame it will get and sizes the client area by it, so that the window
  // comes up with its final size.
  void PrepareFirstShow(QWidget& window);

  // Called on the show, move and resize events. Where the window system
  // reports a frame other than the estimate (or there was none), the client
  // area is corrected once, and only while it still has the size set here: a
  // size that the user or the window manager gave it stands.
  void Settle(QWidget& window);

 private:
  QMargins Frame(const QWidget& window) const;
  void SizeClient(QWidget& window);

  TFrameAsker askFrame_;
  QSize requested_;
  QSize lastSet_;      // the client size set here last
  QMargins estimate_;  // the window manager's answer before the first mapping
  bool pending_ = false;
};

// The top-left corner of an outer rectangle of this size centred on the
// window's screen, never above or left of it.
QPoint CentredTopLeft(const QWidget& window, QSize outer);

}  // namespace vantrel
