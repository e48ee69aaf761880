#pragma once
// Shows a software raster on screen. It never draws a molecule itself: the
// handlers draw into the raster and then call update(); a repaint copies the
// damaged rectangle of the raster's pixels, wrapped without copying.

#include <QWidget>

#include "render/RasterSurface.h"
#include "ui/FrameCounters.h"

namespace vantrel {

class TDrawingWidget final : public QWidget {
  Q_OBJECT

 public:
  TDrawingWidget(TRasterSurface& surface, TFrameCounters& counters, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TRasterSurface& surface_;
  TFrameCounters& counters_;
};

}  // namespace vantrel
