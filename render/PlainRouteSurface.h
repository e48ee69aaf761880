#pragma once
// A raster hidden from the painter: it forwards the drawing calls but reports no
// raster behind it, so the painter draws disc by disc, back to front. That plain
// route is the reference the fast raster route is checked and measured against.

#include <cstdint>

#include "render/DrawingSurface.h"
#include "render/RasterSurface.h"

namespace vantrel {

class TPlainRouteSurface final : public TDrawingSurface {
 public:
  explicit TPlainRouteSurface(TRasterSurface& raster) : raster_(raster) {}

  void SetFillColor(TColorRef color) override { raster_.SetFillColor(color); }
  void Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override {
    raster_.Ellipse(left, top, right, bottom);
  }
  void Clear() override { raster_.Clear(); }
  std::int32_t SurfaceWidth() const override { return raster_.SurfaceWidth(); }
  std::int32_t SurfaceHeight() const override { return raster_.SurfaceHeight(); }
  TPixel PixelAt(std::int32_t x, std::int32_t y) const override { return raster_.PixelAt(x, y); }

 private:
  TRasterSurface& raster_;
};

}  // namespace vantrel
