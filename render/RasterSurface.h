#pragma once
// The software drawing surface: a 32-bit pixel buffer (0xFFRRGGBB, rows top
// down, stride = width) with an exact integer ellipse rasterizer. No toolkit.

#include <cstdint>
#include <vector>

#include "render/DrawingSurface.h"

namespace vantrel {

// One row of the ellipse inscribed in a width x height box, as offsets from the
// box's left edge: [Begin, End) is painted, [InnerBegin, InnerEnd) with the fill
// colour and the rest of the row black (the outline). Begin < End in every row.
//
// A pixel belongs to the ellipse when its centre does,
// (2x+1-w)^2 / w^2 + (2y+1-h)^2 / h^2 <= 1, tested in exact integers; the middle
// row(s) always span the full width and every row holds at least its middle
// pixel(s), so even a thin ellipse reaches all four sides of its box. The
// outline is every painted pixel with a 4-neighbour outside, so the fill never
// touches the outside. Each row is symmetric about the box's vertical axis and
// the rows about its horizontal axis.
//   3 x 5: rows [1,2) [0,3) [0,3) [0,3) [1,2); fill only at x = 1 of rows 1 to 3.
struct TEllipseRow {
  std::int64_t Begin = 0;
  std::int64_t InnerBegin = 0;
  std::int64_t InnerEnd = 0;
  std::int64_t End = 0;
  friend bool operator==(const TEllipseRow&, const TEllipseRow&) = default;
};

// Row `row` (0 .. height-1) of a width x height ellipse, width and height in
// 1 .. 2^32 - 1.
TEllipseRow EllipseRow(std::int64_t width, std::int64_t height, std::int64_t row);

// All rows of a width x height ellipse; empty when either side is below 1.
std::vector<TEllipseRow> EllipseRows(std::int32_t width, std::int32_t height);

class TRasterSurface final : public TDrawingSurface {
 public:
  TRasterSurface() = default;
  TRasterSurface(std::int32_t width, std::int32_t height);  // white; negative sizes count as 0

  void Resize(std::int32_t width, std::int32_t height);  // contents white afterwards

  void SetFillColor(TColorRef color) override;
  void Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
  // The same for a box that need not fit in 32 bits (a huge disc whose edge
  // lies beyond the 32-bit range while part of it is on the surface).
  void EllipseWide(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  void Clear() override;
  std::int32_t SurfaceWidth() const override { return width_; }
  std::int32_t SurfaceHeight() const override { return height_; }
  TPixel PixelAt(std::int32_t x, std::int32_t y) const override;  // white outside the surface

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
