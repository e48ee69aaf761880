// The raster route paints nearest first and skips hidden discs; every pixel and
// every piece of state it leaves must be what drawing each disc back to front
// leaves. The reference is the same raster hidden behind a plain surface.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RecordingSurface.h"
#include "render/AtomShading.h"
#include "render/ScenePainter.h"

namespace vantrel {
namespace {

struct TCase {
  const char* Name;
  std::int32_t Atoms;
  float Box;  // atoms uniform in a cube of this side
  float Zoom;
  std::int32_t AtomSize = 65;
  std::int32_t ShadeCount = 5;
  TViewSize View = {900, 680};
  std::int32_t SurfaceWidth = 884;
  std::int32_t SurfaceHeight = 641;
  bool Template = true;    // false: ShadeDepth still 0, as after a failed load
  bool RandomColors = false;  // hundreds of distinct colours instead of elements
  bool StaleRamp = false;  // a ramp left over from an earlier colour
  bool Outliers = false;   // a few atoms far away: depths and positions at the 32-bit limits
};

const TCase kCases[] = {
    {"heavy overlap", 2000, 10, 40},
    {"equal depths, file order on top", 600, 10, 1, 65, 5, {300, 200}, 300, 200},
    {"off the surface", 800, 40, 60},
    {"depths outside 0..15", 1500, 20, 100},
    {"odd size", 1500, 30, 20, 7},
    {"even size", 1500, 30, 20, 64},
    {"size 2", 1500, 30, 20, 2},
    {"size 1", 1500, 30, 20, 1},
    {"size 0", 300, 30, 20, 0},
    {"negative size", 300, 30, 20, -6},
    {"ShadeCount 0", 1000, 20, 30, 65, 0},
    {"ShadeCount 0 over a stale ramp", 1000, 20, 30, 65, 0, {900, 680}, 884, 641, true, false, true},
    {"ShadeCount 1", 1000, 20, 30, 65, 1},
    {"no disc template yet", 1000, 20, 30, 65, 5, {900, 680}, 884, 641, false},
    {"many colours", 1500, 20, 30, 33, 5, {900, 680}, 884, 641, true, true},
    {"odd surface sizes", 700, 12, 9, 21, 5, {140, 90}, 131, 77},
    {"surface covered early", 3000, 10, 6, 65, 5, {100, 80}, 100, 80},
    {"wider surface than view", 500, 10, 30, 41, 5, {300, 200}, 700, 500},
    {"disc larger than a template", 40, 10, 30, 5000, 5, {300, 200}, 200, 150},
    {"disc larger than the surface", 60, 10, 30, 700, 5, {300, 200}, 200, 150},
    {"disc of 2^31 pixels among far outliers", 30, 10, 30, INT32_MAX, 5, {300, 200}, 200, 150, true, false, false,
     true},
    {"far outliers", 1500, 20, 30, 65, 5, {900, 680}, 884, 641, true, false, false, true},
    {"one atom", 1, 0, 30},
    {"surface without pixels", 100, 10, 30, 65, 5, {900, 680}, 0, 0},
};

TViewer Molecule(const TCase& c) {
  TViewer v;
  v.Settings.AtomSize = c.AtomSize;
  v.Settings.ShadeCount = c.ShadeCount;
  v.Zoom.ZoomFactor = c.Zoom;
  if (c.Template) BuildDiscTemplate(v.Shade);
  if (c.StaleRamp) {
    TRecordingSurface scratch;
    DrawAtom(v.Shade, scratch, 0, 0, 0, {10, 20, 30}, 1, 5);
  }
  v.ModelMatrix.SetUnitDiagonal();
  v.ModelMatrix.RotateX(20);
  v.ModelMatrix.RotateY(20);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-c.Box / 2, c.Box / 2);
  std::uniform_int_distribution<std::int32_t> channel(0, 255);
  static const char* const kNames[] = {"C", "H", "N", "O", "S", "Fe", "Cl", "Xx"};
  for (std::int32_t i = 0; i < c.Atoms; ++i) {
    const float x = coord(rng), y = coord(rng), z = coord(rng);
    AddAtom(v.Atoms, kNames[static_cast<std::size_t>(i) % 8], x, y, z);
    if (c.RandomColors) v.Atoms.AtomColors[static_cast<std::size_t>(i)] = {channel(rng), channel(rng), channel(rng)};
  }
  if (c.Outliers) {
    const float far[][3] = {{0, 0, 1e6f}, {0, 0, -1e6f}, {0.5f, 0.5f, 3e5f}, {1e9f, 0, 0}, {-1e9f, 0, 0}};
    for (const auto& p : far) AddAtom(v.Atoms, "O", p[0], p[1], p[2]);
  }
  ComputeBounds(v.Atoms);
  return v;
}

// A background that is not white, so a pixel the painter skipped shows.
TRasterSurface Background(std::int32_t w, std::int32_t h) {
  TRasterSurface s(w, h);
  for (std::int32_t i = 0; i < w * h; ++i) s.Pixels()[i] = 0xFF000000u | ((static_cast<TPixel>(i) * 2654435761u) >> 8);
  return s;
}

TEST(FastRouteTest, SamePixelsAndStateAsBackToFront) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TViewer plainViewer = Molecule(c);
    TViewer fastViewer = plainViewer;
    TRasterSurface plainRaster = Background(c.SurfaceWidth, c.SurfaceHeight);
    TRasterSurface fastRaster = plainRaster;
    TPlainRouteSurface plain(plainRaster);
    RenderScene(plainViewer, c.View, plain);
    RenderScene(fastViewer, c.View, fastRaster);

    std::int64_t differing = 0, painted = 0;
    std::string first;
    const TRasterSurface before = Background(c.SurfaceWidth, c.SurfaceHeight);
    for (std::int32_t y = 0; y < c.SurfaceHeight; ++y) {
      for (std::int32_t x = 0; x < c.SurfaceWidth; ++x) {
        painted += plainRaster.PixelAt(x, y) != before.PixelAt(x, y);
        if (plainRaster.PixelAt(x, y) == fastRaster.PixelAt(x, y)) continue;
        if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
      }
    }
    EXPECT_EQ(differing, 0) << "first at " << first;
    if (c.AtomSize > 0 && c.SurfaceWidth > 0) {
      EXPECT_GT(painted, 0);  // the case draws something
    }

    EXPECT_EQ(fastRaster.FillPixel(), plainRaster.FillPixel());
    const TShadeState& a = plainViewer.Shade;
    const TShadeState& b = fastViewer.Shade;
    EXPECT_EQ(a.ShadeDepth, b.ShadeDepth);
    EXPECT_EQ(a.RampCreated, b.RampCreated);
    EXPECT_EQ(a.RampR, b.RampR);
    EXPECT_EQ(a.RampG, b.RampG);
    EXPECT_EQ(a.RampB, b.RampB);
    EXPECT_EQ(a.CurrentColor, b.CurrentColor);
    EXPECT_EQ(a.CurrentShadeCount, b.CurrentShadeCount);
    EXPECT_EQ(a.CurrentAtomSize, b.CurrentAtomSize);
    EXPECT_EQ(plainViewer.Projection.ProjectedCoords, fastViewer.Projection.ProjectedCoords);
    EXPECT_EQ(plainViewer.Projection.ProjectionValid, fastViewer.Projection.ProjectionValid);
  }
}

// Painting over an earlier picture, as a render without a clear does.
TEST(FastRouteTest, SecondRenderOverTheFirstMatches) {
  TCase c = kCases[0];
  TViewer plainViewer = Molecule(c);
  TViewer fastViewer = plainViewer;
  TRasterSurface plainRaster(c.SurfaceWidth, c.SurfaceHeight);
  TRasterSurface fastRaster(c.SurfaceWidth, c.SurfaceHeight);
  TPlainRouteSurface plain(plainRaster);
  RenderScene(plainViewer, c.View, plain);
  RenderScene(fastViewer, c.View, fastRaster);
  plainViewer.ModelMatrix.RotateY(35);
  fastViewer.ModelMatrix.RotateY(35);
  plainViewer.Zoom.ZoomFactor = fastViewer.Zoom.ZoomFactor = 25;
  RenderScene(plainViewer, {700, 500}, plain);
  RenderScene(fastViewer, {700, 500}, fastRaster);
  for (std::int32_t y = 0; y < c.SurfaceHeight; ++y)
    for (std::int32_t x = 0; x < c.SurfaceWidth; ++x)
      ASSERT_EQ(plainRaster.PixelAt(x, y), fastRaster.PixelAt(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace vantrel
