#pragma once
// A top-level window whose outer size (frame and title bar included) is given.
// Qt sizes the client area; where the frame is known only once the window is
// on screen (X11 window managers), the client area is corrected then, once.

#include <QSize>

class QWidget;

namespace vantrel {

class TOuterSize {
 public:
  // The window's outer size as the window system reports it; the client size
  // where no frame is known (hidden, or a platform without frames).
  static QSize Of(const QWidget& window);

  // Records the wanted outer size and sizes the client area by the frame known now.
  void Request(QWidget& window, QSize outer);
  // Called once the native window exists and on its show, move and resize
  // events: once a frame shows up, corrects the client area, once, so that the
  // outer size is the requested one.
  void Settle(QWidget& window);

 private:
  QSize requested_;
  bool pending_ = false;
};

// Centres the window's outer rectangle on its screen, never above or left of it.
void CentreOnScreen(QWidget& window, QSize outer);

}  // namespace vantrel
