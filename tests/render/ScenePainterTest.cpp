#include "render/ScenePainter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "RecordingSurface.h"
#include "core/Error.h"
#include "render/AtomShading.h"

namespace vantrel {
namespace {

TViewer ViewerWith(const std::vector<std::array<float, 3>>& points, float zoom) {
  TViewer v;
  v.Settings.AtomSize = 65;
  v.Settings.ShadeCount = 5;
  v.Settings.ScaleFactor = 1.2f;
  v.Zoom.ZoomFactor = zoom;
  v.ModelMatrix.SetUnitDiagonal();
  BuildDiscTemplate(v.Shade);
  for (const auto& p : points) AddAtom(v.Atoms, "C", p[0], p[1], p[2]);
  ComputeBounds(v.Atoms);
  return v;
}

TEST(ScenePainterTest, WorkedExample) {
  TViewer v = ViewerWith({{3, 2, 2}, {-1, 0, -2}}, 100);
  TRecordingSurface surface;
  RenderScene(v, {900, 680}, surface);

  const TAffineMatrix& m = v.Projection.ViewMatrix;
  const float depthScale = static_cast<float>(16.0L / 9.0L);
  const float expected[3][4] = {{100, 0, 0, 350}, {0, -100, 0, 440}, {0, 0, depthScale, 8}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;

  const std::vector<std::int32_t> projected(v.Projection.ProjectedCoords.begin(),
                                            v.Projection.ProjectedCoords.begin() + 6);
  EXPECT_EQ(projected, (std::vector<std::int32_t>{650, 240, 11, 250, 440, 4}));
  EXPECT_TRUE(v.Projection.ProjectionValid);
  EXPECT_EQ(v.Projection.ProjectedCoords.size(), 12u);  // room for twice the atoms

  // Atom 1 first with depth index 4 (offset 35), then atom 0 with 11 (offset 38).
  ASSERT_EQ(surface.Calls.size(), 2u);
  EXPECT_EQ(surface.Calls[0], (TEllipseCall{AtomFill(v.Shade, {210, 190, 80}, 5, 4), 215, 405, 280, 470}));
  EXPECT_EQ(surface.Calls[1], (TEllipseCall{AtomFill(v.Shade, {210, 190, 80}, 5, 11), 612, 202, 677, 267}));
}

TEST(ScenePainterTest, ModelMatrixActsAfterCentring) {
  TViewer v = ViewerWith({{3, 2, 2}, {-1, 0, -2}}, 100);
  v.ModelMatrix.Translate(1, 0, 0);  // a pan of one model unit: 100 pixels
  TRecordingSurface surface;
  RenderScene(v, {900, 680}, surface);
  EXPECT_EQ(v.Projection.ProjectedCoords[0], 750);
  EXPECT_EQ(v.Projection.ProjectedCoords[3], 350);
}

TEST(ScenePainterTest, OddWidthCentreFloorsToTheLeft) {
  TViewer v = ViewerWith({{-1, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 10);
  TRecordingSurface surface;
  RenderScene(v, {901, 680}, surface);
  EXPECT_EQ(v.Projection.ProjectedCoords[6], 450);
  EXPECT_EQ(v.Projection.ProjectedCoords[7], 340);
  EXPECT_EQ(v.Projection.ProjectedCoords[8], 8);
}

// Order and depth index, read back from the boxes: atom k sits at x = 1000 k and
// its box starts (64 + DepthIndex) div 2 to the left of it.
TEST(ScenePainterTest, OrderIsAscendingDepthThenFileOrderAndTintIndexIsClamped) {
  struct TRow {
    const char* Name;
    std::vector<std::int32_t> Depths;
    std::vector<std::int32_t> Order;
    std::vector<std::int32_t> DepthIndices;
  };
  const TRow rows[] = {
      {"5 3 5", {5, 3, 5}, {1, 0, 2}, {3, 5, 5}},
      {"clamped", {-1, 22, -4, 16}, {2, 0, 3, 1}, {0, 0, 15, 15}},
      {"equal", {7, 7, 7}, {0, 1, 2}, {7, 7, 7}},
      {"reversed", {9, 6, 4, 2, 0}, {4, 3, 2, 1, 0}, {0, 2, 4, 6, 9}},
      {"one atom", {12}, {0}, {12}},
      {"extremes", {INT32_MAX, INT32_MIN, 0}, {1, 2, 0}, {0, 0, 15}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TViewer v = ViewerWith(std::vector<std::array<float, 3>>(row.Depths.size(), {0, 0, 0}), 1);
    v.Settings.AtomSize = 64;
    v.Projection.ProjectedCoords.clear();
    for (std::size_t k = 0; k < row.Depths.size(); ++k) {
      v.Projection.ProjectedCoords.insert(v.Projection.ProjectedCoords.end(),
                                          {static_cast<std::int32_t>(1000 * k), 0, row.Depths[k]});
    }
    v.Projection.ProjectionValid = true;
    TRecordingSurface surface;
    DrawAtomsByDepth(v, surface);
    ASSERT_EQ(surface.Calls.size(), row.Order.size());
    for (std::size_t i = 0; i < row.Order.size(); ++i) {
      const std::int32_t k = (surface.Calls[i].Left + 500) / 1000;
      EXPECT_EQ(k, row.Order[i]) << i;
      EXPECT_EQ(1000 * k - surface.Calls[i].Left, (64 + row.DepthIndices[i]) / 2) << i;
    }
  }
}

TEST(ScenePainterTest, CountingSortGivesTheBubbleSortOrder) {
  struct TRow {
    const char* Name;
    std::int32_t Count;
    std::vector<std::int32_t> Pool;  // empty: any 32-bit depth
    std::int32_t Lo, Hi;
  };
  const TRow rows[] = {
      {"none", 0, {}, 0, 0},
      {"narrow", 2000, {}, -3, 19},
      {"narrow, odd count", 2001, {}, -3, 19},
      {"single", 1, {7}, 0, 0},
      {"span at the counting sort's limit", 999, {-5, 0, 65530}, 0, 0},
      {"span one past it", 999, {-5, 0, 65531}, 0, 0},
      {"wide", 2000, {}, INT32_MIN, INT32_MAX},
      {"wide with repeats", 2000, {INT32_MIN, -1, 0, 1 << 20, INT32_MAX}, 0, 0},
      {"all equal", 300, {8}, 0, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::int32_t> any(row.Lo, row.Hi);
    std::uniform_int_distribution<std::size_t> pick(0, row.Pool.empty() ? 0 : row.Pool.size() - 1);
    std::vector<std::int32_t> projected;
    for (std::int32_t i = 0; i < row.Count; ++i) {
      projected.insert(projected.end(), {i, -i, row.Pool.empty() ? any(rng) : row.Pool[pick(rng)]});
    }
    EXPECT_EQ(DepthOrder(projected.data(), row.Count), BubbleSortOrder(projected.data(), row.Count));
  }
}

TEST(ScenePainterTest, NothingToDrawStillRebuildsTheView) {
  struct TRow {
    const char* Name;
    std::int32_t AtomCount;
    TViewSize Size;
  };
  const TRow rows[] = {{"no atoms", 0, {900, 680}}, {"width 0", 2, {0, 680}}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TViewer v = ViewerWith({{3, 2, 2}, {-1, 0, -2}}, 100);
    v.Atoms.AtomCount = row.AtomCount;
    v.Projection.ProjectionValid = true;
    TRecordingSurface surface;
    TRasterSurface raster(50, 50);
    EXPECT_NO_THROW(RenderScene(v, row.Size, surface));
    EXPECT_NO_THROW(RenderScene(v, row.Size, raster));
    EXPECT_TRUE(surface.Calls.empty());
    EXPECT_FALSE(v.Projection.ProjectionValid);
    EXPECT_EQ(v.Projection.ViewMatrix.m[X][0], 100);
    EXPECT_EQ(raster.PixelAt(25, 25), kWhitePixel);
  }
  // A store never filled: nothing drawn, nothing projected.
  TViewer empty;
  TRecordingSurface surface;
  RenderScene(empty, {900, 680}, surface);
  EXPECT_TRUE(surface.Calls.empty());
  EXPECT_TRUE(empty.Projection.ProjectedCoords.empty());
}

TEST(ScenePainterTest, ProjectionStorageOnlyGrows) {
  TViewer v = ViewerWith({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 10);
  TRecordingSurface surface;
  RenderScene(v, {900, 680}, surface);
  EXPECT_EQ(v.Projection.ProjectedCoords.size(), 18u);
  v.Atoms.AtomCount = 1;
  RenderScene(v, {900, 680}, surface);
  EXPECT_EQ(v.Projection.ProjectedCoords.size(), 18u);
}

TEST(ScenePainterTest, RenderingTwiceGivesTheSameCalls) {
  TViewer v = ViewerWith({{0, 0, 0}, {1, 3, -1}, {2, -2, 2}, {0.5f, 0.5f, 0.5f}}, 80);
  v.ModelMatrix.RotateX(20);
  v.ModelMatrix.RotateY(20);
  TRecordingSurface first, second;
  RenderScene(v, {900, 680}, first);
  RenderScene(v, {900, 680}, second);
  EXPECT_EQ(first.Calls, second.Calls);
  EXPECT_EQ(first.Calls.size(), 4u);
}

TEST(ScenePainterTest, ScaleOverflowIsRaised) {
  TViewer v = ViewerWith({{0, 0, 0}, {1e30f, 0, 0}}, 1e30f);
  TRecordingSurface surface;
  try {
    RenderScene(v, {900, 680}, surface);
    FAIL() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), kOverflowMessage);
  }
  EXPECT_TRUE(surface.Calls.empty());
}

}  // namespace
}  // namespace vantrel
