#include "render/RasterSurface.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vantrel {
namespace {

__extension__ typedef unsigned __int128 TUInt128;

std::uint64_t IntegerSqrt(std::uint64_t n) {
  // The extended type holds every 64-bit integer exactly, so the estimate is
  // off by at most one either way.
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(n)));
  while (static_cast<TUInt128>(r) * r > n) --r;
  while (static_cast<TUInt128>(r + 1) * (r + 1) <= n) ++r;
  return r;
}

// Half-extent of row `row`, as the largest |2x+1-w| painted; it has the parity
// of w-1, so the row covers x = (w-1-m)/2 .. (w-1+m)/2.
std::int64_t RowReach(std::int64_t w, std::int64_t h, std::int64_t row) {
  const std::int64_t dy = 2 * row + 1 - h;
  // The middle row of an odd height (dy 0) or the middle two of an even one (dy -1 and 1) take the
  // full width. Without this, a 10 x 2 box would get m = 7 and paint only 8 of its 10 columns.
  if (dy >= -1 && dy <= 1) return w - 1;
  const auto uw = static_cast<TUInt128>(w);
  const auto uh = static_cast<TUInt128>(h);
  const auto udy = static_cast<TUInt128>(dy < 0 ? -dy : dy);
  // w^2 (h^2 - dy^2) < 2^128 and its quotient by h^2 is at most w^2 < 2^64.
  const TUInt128 bound = uw * uw * (uh * uh - udy * udy);
  auto m = static_cast<std::int64_t>(IntegerSqrt(static_cast<std::uint64_t>(bound / (uh * uh))));
  // Row 0 of a 3 x 5 box has dy = -4: 9 * (25 - 16) / 25 gives 3, whose root is 1. Parity with w-1
  // = 2 lowers it to 0, which is the single pixel x = 1.
  if (((m ^ (w - 1)) & 1) != 0) --m;
  return std::max(m, (w - 1) & 1);
}

void PaintRow(TPixel* row, std::int32_t width, std::int64_t left, const TEllipseRow& r, TPixel fill) {
  const auto paint = [&](std::int64_t from, std::int64_t to, TPixel pixel) {
    // Clipping comes before any pointer is formed, so a span wholly off the surface writes
    // nothing.
    from = std::max<std::int64_t>(from + left, 0);
    to = std::min<std::int64_t>(to + left, width);
    if (from < to) std::fill(row + from, row + to, pixel);
  };
  paint(r.Begin, r.InnerBegin, kBlackPixel);
  paint(r.InnerBegin, r.InnerEnd, fill);
  paint(r.InnerEnd, r.End, kBlackPixel);
}

}  // namespace

TEllipseRow EllipseRow(std::int64_t width, std::int64_t height, std::int64_t row) {
  const auto span = [&](std::int64_t y, std::int64_t& begin, std::int64_t& end) {
    // A neighbour outside the box has an empty span, which leaves the first and last rows without
    // fill.
    if (y < 0 || y >= height) {
      begin = 0;
      end = 0;
      return;
    }
    const std::int64_t m = RowReach(width, height, y);
    begin = (width - 1 - m) / 2;
    end = (width - 1 + m) / 2 + 1;
  };
  TEllipseRow r;
  span(row, r.Begin, r.End);
  std::int64_t aboveBegin = 0, aboveEnd = 0, belowBegin = 0, belowEnd = 0;
  span(row - 1, aboveBegin, aboveEnd);
  span(row + 1, belowBegin, belowEnd);
  r.InnerBegin = std::max({r.Begin + 1, aboveBegin, belowBegin});
  r.InnerEnd = std::min({r.End - 1, aboveEnd, belowEnd});
  // With no fill, both inner bounds move to End, so PaintRow's first span blackens the whole row
  // and its other two are empty.
  if (r.InnerBegin >= r.InnerEnd) r.InnerBegin = r.InnerEnd = r.End;
  return r;
}

std::vector<TEllipseRow> EllipseRows(std::int32_t width, std::int32_t height) {
  std::vector<TEllipseRow> rows;
  if (width < 1 || height < 1) return rows;
  rows.reserve(static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y) rows.push_back(EllipseRow(width, height, y));
  return rows;
}

TRasterSurface::TRasterSurface(std::int32_t width, std::int32_t height) { Resize(width, height); }

void TRasterSurface::Resize(std::int32_t width, std::int32_t height) {
  const std::int32_t newWidth = std::max(width, 0);
  const std::int32_t newHeight = std::max(height, 0);
  const std::size_t count = static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight);
  // More pixels than a vector can ever hold is no memory either; and the size
  // changes only with the pixels, so a failed resize leaves a surface whose
  // rows still fit its buffer.
  if (count > pixels_.max_size()) throw std::bad_alloc();
  pixels_.assign(count, kWhitePixel);
  width_ = newWidth;
  height_ = newHeight;
}

void TRasterSurface::SetFillColor(TColorRef color) { fill_ = PixelFromColorRef(color); }

void TRasterSurface::Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  // Widening first keeps right - left from overflowing 32 bits.
  EllipseWide(left, top, right, bottom);
}

void TRasterSurface::EllipseWide(std::int64_t left, std::int64_t top, std::int64_t right,
                                 std::int64_t bottom) {
  const std::int64_t w = right - left;
  const std::int64_t h = bottom - top;
  if (w < 1 || h < 1 || width_ == 0) return;
  // Only rows on the surface are visited, so the cost follows the visible height, not that of the
  // box.
  const std::int64_t firstRow = std::max<std::int64_t>(top, 0);
  const std::int64_t lastRow = std::min<std::int64_t>(bottom, height_);
  if (left >= width_ || right <= 0) return;
  for (std::int64_t y = firstRow; y < lastRow; ++y) {
    PaintRow(pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_), width_,
             left, EllipseRow(w, h, y - top), fill_);
  }
}

void TRasterSurface::Clear() { std::fill(pixels_.begin(), pixels_.end(), kWhitePixel); }

TPixel TRasterSurface::PixelAt(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kWhitePixel;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

}  // namespace vantrel
