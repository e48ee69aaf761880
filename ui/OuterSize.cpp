#include "ui/OuterSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vantrel {
namespace {

QSize FrameExtra(const QWidget& window) { return window.frameGeometry().size() - window.geometry().size(); }

}  // namespace

QSize TOuterSize::Of(const QWidget& window) { return window.frameGeometry().size(); }

void TOuterSize::Request(QWidget& window, QSize outer) {
  requested_ = outer;
  pending_ = true;
  window.resize(outer - FrameExtra(window));
}

void TOuterSize::Settle(QWidget& window) {
  if (!pending_ || !window.testAttribute(Qt::WA_WState_Created)) return;
  const QSize extra = FrameExtra(window);
  if (extra.isNull()) return;
  pending_ = false;
  if (window.size() != requested_ - extra) window.resize(requested_ - extra);
}

void CentreOnScreen(QWidget& window, QSize outer) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const int left = std::max(0, (area.width() - outer.width()) / 2);
  const int top = std::max(0, (area.height() - outer.height()) / 2);
  window.move(area.left() + left, area.top() + top);
}

}  // namespace vantrel
