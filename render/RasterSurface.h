#pragma once
// The software drawing surface: a 32-bit pixel buffer (0xFFRRGGBB, rows top
// down, stride = width) with an exact integer ellipse rasterizer. No toolkit.

#include <cstdint>
#include <vector>

#include "render/DrawingSurface.h"

namespace vantrel {

class TRasterSurface final : public TDrawingSurface {
 public:
  TRasterSurface() = default;
  TRasterSurface(std::int32_t width, std::int32_t height);  // white; negative sizes count as 0

  void Resize(std::int32_t width, std::int32_t height);  // contents white afterwards

  void SetFillColor(TColorRef color) override;
  void Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
  void Clear() override;
  std::int32_t SurfaceWidth() const override { return width_; }
  std::int32_t SurfaceHeight() const override { return height_; }
  TPixel PixelAt(std::int32_t x, std::int32_t y) const override;
  TRasterSurface* Raster() override { return this; }

  TPixel FillPixel() const { return fill_; }
  const TPixel* Pixels() const { return pixels_.data(); }
  TPixel* Pixels() { return pixels_.data(); }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  TPixel fill_ = kWhitePixel;
  std::vector<TPixel> pixels_;
};

}  // namespace vantrel
