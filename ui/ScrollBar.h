#pragma once
// A pan scroll bar whose keys move it the same way whatever its orientation:
// Right or Down one line step towards the maximum, Left or Up one line step
// towards the minimum, Page Down and Page Up by the page step, End to the
// maximum, Home to the minimum. (Qt's own bars invert the arrows: Right
// lowers a horizontal one.) Each key that really moves the position emits
// valueChanged once; at either end it emits nothing.

#include <QScrollBar>

class QKeyEvent;

namespace vantrel {

class TScrollBar final : public QScrollBar {
 public:
  TScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vantrel
