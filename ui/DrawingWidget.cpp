#include "ui/DrawingWidget.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

namespace vantrel {

TDrawingWidget::TDrawingWidget(TRasterSurface& surface, TFrameCounters& counters, QWidget* parent)
    : QWidget(parent), surface_(surface), counters_(counters) {
  // Every pixel is painted from the raster, so Qt need not erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void TDrawingWidget::paintEvent(QPaintEvent* event) {
  const TFrameCounters::TClock::time_point start = TFrameCounters::TClock::now();
  QPainter painter(this);
  const QRect damaged = event->rect();
  const int width = surface_.SurfaceWidth();
  const int height = surface_.SurfaceHeight();
  const QRect pixels(0, 0, width, height);
  if (!pixels.isEmpty()) {
    // 0xFFRRGGBB words are exactly Qt's RGB32 layout, so the buffer is shown as it is.
    const QImage image(reinterpret_cast<const uchar*>(surface_.Pixels()), width, height,
                       static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
    const QRect source = damaged & pixels;
    painter.drawImage(source.topLeft(), image, source);
  }
  // Between two resizes the widget may be larger than the raster for a moment.
  const QRegion outside = QRegion(damaged) - QRegion(pixels);
  for (const QRect& rect : outside) painter.fillRect(rect, Qt::white);
  counters_.Shown(start, TFrameCounters::TClock::now());
}

}  // namespace vantrel
