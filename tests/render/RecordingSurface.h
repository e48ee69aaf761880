/*
 * Keeps the latest fill colour and appends it with the box to a public list on each ellipse call,
 * so tests can compare colours, positions and drawing order without rasterising.
 */
#pragma once
// A test double for the drawing surface that records what the painter asks for.

#include <cstdint>
#include <vector>

#include "render/DrawingSurface.h"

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
  // Recorded calls stay in place, so a surface used for two renders holds both lists.
  void Clear() override {}
  std::int32_t SurfaceWidth() const override { return 0; }
  std::int32_t SurfaceHeight() const override { return 0; }
  TPixel PixelAt(std::int32_t, std::int32_t) const override { return kWhitePixel; }

  std::vector<TEllipseCall> Calls;

 private:
  TColorRef fill_ = 0xFFFFFF;
};

}  // namespace vantrel
