/*
 * Turns navigation keys into slider actions without regard to the bar's orientation. KeyAction
 * looks the key up, and keyPressEvent triggers the action found or, for nullopt, leaves the key to
 * Qt's own handling.
 */
#include "ui/ScrollBar.h"

#include <QKeyEvent>

#include <optional>

namespace vantrel {
namespace {

std::optional<QAbstractSlider::SliderAction> KeyAction(int key) {
  switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Down: return QAbstractSlider::SliderSingleStepAdd;
    case Qt::Key_Left:
    case Qt::Key_Up: return QAbstractSlider::SliderSingleStepSub;
    case Qt::Key_PageDown: return QAbstractSlider::SliderPageStepAdd;
    case Qt::Key_PageUp: return QAbstractSlider::SliderPageStepSub;
    case Qt::Key_End: return QAbstractSlider::SliderToMaximum;
    case Qt::Key_Home: return QAbstractSlider::SliderToMinimum;
    default: return std::nullopt;
  }
}

}  // namespace

void TScrollBar::keyPressEvent(QKeyEvent* event) {
  const std::optional<SliderAction> action = KeyAction(event->key());
  if (!action) {
    QScrollBar::keyPressEvent(event);
    return;
  }
  // triggerAction clamps to the range and sets the value, which signals only a real change.
  triggerAction(*action);
  // Accepted even at an end of the range, where nothing moved, so the key does not go on to the
  // parent widget.
  event->accept();
}

}  // namespace vantrel
