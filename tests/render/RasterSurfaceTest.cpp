#include "render/RasterSurface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "tests/support/DiscModel.h"

namespace vantrel {
namespace {

constexpr TPixel kFill = 0xFF3366CCu;  // from the colour value 0xCC6633
constexpr TColorRef kFillRef = 0xCC6633u;

// The box's pixels as text: '.' untouched, '#' outline, 'o' fill.
std::vector<std::string> Picture(const TRasterSurface& s, std::int32_t left, std::int32_t top,
                                 std::int32_t right, std::int32_t bottom) {
  std::vector<std::string> rows;
  for (std::int32_t y = top; y < bottom; ++y) {
    std::string row;
    for (std::int32_t x = left; x < right; ++x) {
      const TPixel p = s.PixelAt(x, y);
      row += p == kWhitePixel ? '.' : p == kBlackPixel ? '#' : p == kFill ? 'o' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(RasterSurfaceTest, SmallEllipsesHaveTheseExactPixels) {
  struct TRow {
    const char* Name;
    std::int32_t W, H;
    std::vector<std::string> Expected;
  };
  const TRow rows[] = {
      {"1x1", 1, 1, {"#"}},
      {"2x2", 2, 2, {"##", "##"}},
      {"3x5", 3, 5, {".#.", "#o#", "#o#", "#o#", ".#."}},
      {"5x5", 5, 5, {".###.", "#ooo#", "#ooo#", "#ooo#", ".###."}},
      {"6x6", 6, 6, {".####.", "#oooo#", "#oooo#", "#oooo#", "#oooo#", ".####."}},
      {"7x7", 7, 7, {"..###..", ".#ooo#.", "#ooooo#", "#ooooo#", "#ooooo#", ".#ooo#.", "..###.."}},
      {"9x2", 9, 2, {"#########", "#########"}},
      {"1x4", 1, 4, {"#", "#", "#", "#"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TRasterSurface s(20, 20);
    s.SetFillColor(kFillRef);
    s.Ellipse(3, 4, 3 + row.W, 4 + row.H);
    EXPECT_EQ(Picture(s, 3, 4, 3 + row.W, 4 + row.H), row.Expected);
    // The disc model that other tests and the fuzzer compare pictures with
    // draws these boxes alike.
    std::vector<std::string> model;
    for (std::int64_t y = 0; y < row.H; ++y) {
      std::string line;
      for (std::int64_t x = 0; x < row.W; ++x) {
        const auto in = [&](std::int64_t bx, std::int64_t by) { return testing::InEllipse(row.W, row.H, bx, by); };
        line += !in(x, y) ? '.' : in(x - 1, y) && in(x + 1, y) && in(x, y - 1) && in(x, y + 1) ? 'o' : '#';
      }
      model.push_back(line);
    }
    EXPECT_EQ(model, row.Expected) << "the disc model";
    // Nothing outside the box.
    std::int32_t painted = 0;
    for (std::int32_t y = 0; y < 20; ++y)
      for (std::int32_t x = 0; x < 20; ++x) painted += s.PixelAt(x, y) != kWhitePixel;
    std::int32_t inBox = 0;
    for (const std::string& line : row.Expected)
      for (const char c : line) inBox += c != '.';
    EXPECT_EQ(painted, inBox);
  }
}

// Symmetric, reaching every side of its box, each row one run, the fill never
// 4-adjacent to the outside, and the outline exactly the painted pixels that
// are: for every size in the table.
TEST(RasterSurfaceTest, EllipseShapeProperties) {
  const std::int32_t sizes[][2] = {{1, 1}, {2, 2}, {3, 5}, {5, 3}, {2, 9}, {40, 2}, {13, 13}, {64, 64},
                                   {65, 65}, {64, 65}, {100, 7}, {3, 120}, {257, 31}};
  for (const auto& size : sizes) {
    const std::int32_t w = size[0], h = size[1];
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::int32_t left = 2, top = 3;
    TRasterSurface s(w + 4, h + 6);
    s.SetFillColor(kFillRef);
    s.Ellipse(left, top, left + w, top + h);
    const auto painted = [&](std::int32_t x, std::int32_t y) { return s.PixelAt(x, y) != kWhitePixel; };
    bool leftSide = false, rightSide = false, topSide = false, bottomSide = false;
    for (std::int32_t y = 0; y < s.SurfaceHeight(); ++y) {
      std::int32_t runs = 0;
      for (std::int32_t x = 0; x < s.SurfaceWidth(); ++x) {
        const TPixel p = s.PixelAt(x, y);
        if (!painted(x, y)) continue;
        ASSERT_TRUE(x >= left && x < left + w && y >= top && y < top + h) << x << "," << y;
        ASSERT_TRUE(p == kBlackPixel || p == kFill);
        EXPECT_EQ(p, s.PixelAt(2 * left + w - 1 - x, y)) << x << "," << y;
        EXPECT_EQ(p, s.PixelAt(x, 2 * top + h - 1 - y)) << x << "," << y;
        runs += !painted(x - 1, y);
        const bool touchesOutside = !painted(x - 1, y) || !painted(x + 1, y) || !painted(x, y - 1) ||
                                    !painted(x, y + 1);
        EXPECT_EQ(p == kBlackPixel, touchesOutside) << x << "," << y;
        leftSide |= x == left;
        rightSide |= x == left + w - 1;
        topSide |= y == top;
        bottomSide |= y == top + h - 1;
      }
      EXPECT_LE(runs, 1) << "row " << y;
    }
    EXPECT_TRUE(leftSide && rightSide && topSide && bottomSide);
  }
}

// For circles the pixels are exactly those whose centre lies in the circle.
TEST(RasterSurfaceTest, CirclesHoldExactlyThePixelCentresInside) {
  for (std::int32_t d = 1; d <= 90; ++d) {
    const std::vector<TEllipseRow> rows = EllipseRows(d, d);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(d));
    for (std::int32_t y = 0; y < d; ++y) {
      const std::int64_t dy = 2 * y + 1 - d;
      for (std::int32_t x = 0; x < d; ++x) {
        const std::int64_t dx = 2 * x + 1 - d;
        const bool inside = dx * dx + dy * dy <= static_cast<std::int64_t>(d) * d;
        const TEllipseRow& r = rows[static_cast<std::size_t>(y)];
        ASSERT_EQ(inside, x >= r.Begin && x < r.End) << d << ": " << x << "," << y;
      }
    }
  }
}

TEST(RasterSurfaceTest, ClippedEllipseIsTheCropOfTheWholeOne) {
  TRasterSurface whole(200, 200);
  whole.SetFillColor(kFillRef);
  whole.Ellipse(50, 50, 115, 115);
  // The same ellipse seen through windows that cut it on each side and corner.
  const std::int32_t windows[][4] = {{60, 60, 30, 30}, {80, 40, 60, 50}, {40, 80, 20, 100}, {100, 100, 50, 50},
                                     {55, 0, 10, 200}};
  for (const auto& win : windows) {
    const std::int32_t wx = win[0], wy = win[1], ww = win[2], wh = win[3];
    TRasterSurface part(ww, wh);
    part.SetFillColor(kFillRef);
    part.Ellipse(50 - wx, 50 - wy, 115 - wx, 115 - wy);
    for (std::int32_t y = 0; y < wh; ++y)
      for (std::int32_t x = 0; x < ww; ++x) ASSERT_EQ(part.PixelAt(x, y), whole.PixelAt(x + wx, y + wy));
  }
}

TEST(RasterSurfaceTest, EmptyOrInvertedBoxDrawsNothing) {
  const std::int32_t boxes[][4] = {{5, 5, 5, 9}, {5, 5, 9, 5}, {5, 5, 2, 9}, {5, 5, 9, 1}, {9, 9, -3, -3}};
  for (const auto& b : boxes) {
    TRasterSurface s(12, 12);
    s.SetFillColor(0);
    s.Ellipse(b[0], b[1], b[2], b[3]);
    for (std::int32_t y = 0; y < 12; ++y)
      for (std::int32_t x = 0; x < 12; ++x) ASSERT_EQ(s.PixelAt(x, y), kWhitePixel);
  }
}

TEST(RasterSurfaceTest, BoxesBeyondThirtyTwoBits) {
  TRasterSurface s(10, 10);
  s.SetFillColor(kFillRef);
  // Far off the surface on every side: nothing, and no overflow.
  s.Ellipse(INT32_MIN, INT32_MIN, INT32_MIN + 5, INT32_MIN + 5);
  s.Ellipse(INT32_MAX - 5, 0, INT32_MAX, 10);
  EXPECT_EQ(s.PixelAt(0, 0), kWhitePixel);
  // A box of side 4e9 around the surface: all fill.
  s.EllipseWide(-2000000000LL, -2000000000LL, 2000000000LL, 2000000000LL);
  EXPECT_EQ(s.PixelAt(0, 0), kFill);
  EXPECT_EQ(s.PixelAt(9, 9), kFill);
  // Its left edge on column 0 at the middle rows: the outline.
  s.EllipseWide(0, -2000000000LL, 4000000000LL, 2000000000LL);
  EXPECT_EQ(s.PixelAt(0, 0), kBlackPixel);
  EXPECT_EQ(s.PixelAt(1, 0), kFill);
}

TEST(RasterSurfaceTest, ClearResizeAndReadingOutside) {
  TRasterSurface s(4, 3);
  s.SetFillColor(0x0000FF);  // red in the low byte
  EXPECT_EQ(s.FillPixel(), 0xFFFF0000u);
  s.Ellipse(0, 0, 4, 3);
  EXPECT_NE(s.PixelAt(1, 1), kWhitePixel);
  EXPECT_EQ(s.PixelAt(-1, 0), kWhitePixel);
  EXPECT_EQ(s.PixelAt(4, 0), kWhitePixel);
  EXPECT_EQ(s.PixelAt(0, 3), kWhitePixel);
  s.Clear();
  EXPECT_EQ(s.PixelAt(1, 1), kWhitePixel);
  s.Resize(-5, 7);
  EXPECT_EQ(s.SurfaceWidth(), 0);
  EXPECT_EQ(s.SurfaceHeight(), 7);
  s.Ellipse(0, 0, 5, 5);  // a surface without pixels takes a drawing quietly
  EXPECT_EQ(s.PixelAt(0, 0), kWhitePixel);
}

// More pixels than memory can ever hold is running out of memory, and the
// surface keeps its size and pixels, so drawing on it afterwards stays inside.
TEST(RasterSurfaceTest, AResizeBeyondAnyMemoryFailsAndKeepsTheSurface) {
  TRasterSurface s(4, 3);
  s.SetFillColor(0x0000FF);
  s.Ellipse(0, 0, 4, 3);
  const TPixel inside = s.PixelAt(1, 1);
  EXPECT_THROW(s.Resize(INT32_MAX, INT32_MAX), std::bad_alloc);
  EXPECT_EQ(s.SurfaceWidth(), 4);
  EXPECT_EQ(s.SurfaceHeight(), 3);
  EXPECT_EQ(s.PixelAt(1, 1), inside);
  s.Ellipse(0, 0, 4, 3);
  EXPECT_EQ(s.PixelAt(1, 1), inside);
}

}  // namespace
}  // namespace vantrel
