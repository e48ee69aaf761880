#pragma once
// Test doubles for the drawing surface: one that records what the painter asks
// for, and one that hides a raster from the painter so it takes the plain,
// disc-by-disc route (the reference for the fast one).

#include <cstdint>
#include <vector>

#include "render/DrawingSurface.h"
#include "render/RasterSurface.h"

namespace vantrel {

struct TEllipseCall {
  TColorRef Fill;
  std::int32_t Left, Top, Right, Bottom;
  friend bool operator==(const TEllipseCall&, const TEllipseCall&) = default;
};

class TRecordingSurface final : public TDrawingSurface {
 public:
  void SetFillColor(TColorRef color) override { fill_ = color; }
  void Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override {
    Calls.push_back({fill_, left, top, right, bottom});
  }
  void Clear() override {}
  std::int32_t SurfaceWidth() const override { return 0; }
  std::int32_t SurfaceHeight() const override { return 0; }
  TPixel PixelAt(std::int32_t, std::int32_t) const override { return kWhitePixel; }

  std::vector<TEllipseCall> Calls;

 private:
  TColorRef fill_ = 0xFFFFFF;
};

class TPlainSurface final : public TDrawingSurface {
 public:
  explicit TPlainSurface(TRasterSurface& raster) : raster_(raster) {}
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
