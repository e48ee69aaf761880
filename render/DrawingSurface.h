#pragma once
// What the painter needs of a drawing surface: a fill colour, filled and
// outlined ellipses, a clear to white, and reading back its pixels.
// Origin top-left, x to the right, y downwards; drawing is clipped to the surface.

#include <cstdint>

namespace vantrel {

// A colour as the painter hands it over: red in the low byte, green in the
// middle byte, blue in the high byte (R + 256 G + 65536 B). 0xFFFFFF is white.
using TColorRef = std::uint32_t;

// A stored pixel, in the layout of 32-bit RGB screens: 0xFFRRGGBB.
using TPixel = std::uint32_t;

constexpr TPixel PixelFromColorRef(TColorRef c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr TColorRef ColorRefFromPixel(TPixel p) {
  return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}
inline constexpr TColorRef kWhiteColorRef = 0xFFFFFFu;
inline constexpr TPixel kWhitePixel = 0xFFFFFFFFu;
inline constexpr TPixel kBlackPixel = 0xFF000000u;

class TDrawingSurface {
 public:
  virtual ~TDrawingSurface() = default;

  virtual void SetFillColor(TColorRef color) = 0;
  // The ellipse inscribed in [left, right) x [top, bottom): filled with the fill
  // colour, outlined by a solid black pen one pixel wide. An empty or inverted
  // rectangle draws nothing.
  virtual void Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) = 0;
  virtual void Clear() = 0;  // the whole surface white

  virtual std::int32_t SurfaceWidth() const = 0;
  virtual std::int32_t SurfaceHeight() const = 0;
  virtual TPixel PixelAt(std::int32_t x, std::int32_t y) const = 0;
};

}  // namespace vantrel
