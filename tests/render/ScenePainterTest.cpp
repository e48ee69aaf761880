/*
 * Renders small carbon molecules of known size, zoom and colour and compares the view matrix, the
 * projected integers and the recorded ellipse calls with values worked out by hand. The usual path
 * is ViewerWith, then Render, then checks on the projection and the calls. The projection lives in
 * the molecule and outlasts a render, so some tests render one molecule twice or set its valid
 * flag beforehand. The depth order test writes the projected coordinates itself and calls
 * DrawAtomsByDepth directly, and the range test checks atom views without drawing.
 */
#include "render/ScenePainter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "RecordingSurface.h"
#include "core/Error.h"
#include "core/Parallel.h"
#include "render/AtomShading.h"
#include "tests/render/PaintedMolecule.h"

namespace vantrel {
namespace {

// Builds a molecule ready to render, without any rotation or pan. The bounds come last because
// they are taken from the atoms just added, and the projection centres the picture on them.
TPaintedMolecule ViewerWith(const std::vector<std::array<float, 3>>& points, float zoom) {
  TPaintedMolecule v;
  v.Settings.AtomSize = 65;
  v.Settings.ShadeCount = 5;
  v.ZoomFactor = zoom;
  v.ModelMatrix.SetUnitDiagonal();
  BuildDiscTemplate(v.Shade);
  for (const auto& p : points) AddAtom(v.Atoms, "C", p[0], p[1], p[2]);
  ComputeBounds(v.Atoms);
  return v;
}

// The plain route, disc by disc through the recording surface.
void Render(TPaintedMolecule& v, TViewSize size, TDrawingSurface& surface) {
  RenderScene(SceneOf(v), size, v.Projection, v.Shade, surface);
}

TEST(ScenePainterTest, WorkedExample) {
  TPaintedMolecule v = ViewerWith({{3, 2, 2}, {-1, 0, -2}}, 100);
  TRecordingSurface surface;
  Render(v, {900, 680}, surface);

  const TAffineMatrix& m = v.Projection.ViewMatrix;
  const float depthScale = static_cast<float>(16.0L / 9.0L);
  // The bounds' centre is (1, 1, 0) and the view's is (450, 340), so x moves by 450 - 100 * 1 =
  // 350 and y, which is flipped, by 340 + 100 * 1 = 440.
  const float expected[3][4] = {{100, 0, 0, 350}, {0, -100, 0, 440}, {0, 0, depthScale, 8}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;

  const std::vector<std::int32_t> projected(v.Projection.ProjectedCoords.begin(),
                                            v.Projection.ProjectedCoords.begin() + 6);
  // Depth loses its fraction: 2 * 16/9 + 8 = 11.56 becomes 11, and -2 * 16/9 + 8 = 4.44 becomes 4.
  EXPECT_EQ(projected, (std::vector<std::int32_t>{650, 240, 11, 250, 440, 4}));
  EXPECT_TRUE(v.Projection.ProjectionValid);
  EXPECT_EQ(v.Projection.ProjectedCoords.size(), 6u);  // three integers per atom

  // Atom 1 first with depth index 4 (offset 35), then atom 0 with 11 (offset
  // 38). Carbon (210, 190, 80) at index d is 255 + (C - 255) d / 61, floored:
  // (252, 250, 243) at 4 and (246, 243, 223) at 11.
  ASSERT_EQ(surface.Calls.size(), 2u);
  // Colours hold blue in the high byte, so (252, 250, 243) reads 0xF3FAFC. The box starts at 250 -
  // 35 = 215 and 440 - 35 = 405 and is 65 wide and high.
  EXPECT_EQ(surface.Calls[0], (TEllipseCall{0xF3FAFC, 215, 405, 280, 470}));
  EXPECT_EQ(surface.Calls[1], (TEllipseCall{0xDFF3F6, 612, 202, 677, 267}));
}

TEST(ScenePainterTest, ModelMatrixActsAfterCentring) {
  TPaintedMolecule v = ViewerWith({{3, 2, 2}, {-1, 0, -2}}, 100);
  v.ModelMatrix.Translate(1, 0, 0);  // a pan of one model unit: 100 pixels
  TRecordingSurface surface;
  Render(v, {900, 680}, surface);
  // The bounds still describe the atoms before the pan, so centring does not cancel it: x goes
  // from 650 to 750 and from 250 to 350.
  EXPECT_EQ(v.Projection.ProjectedCoords[0], 750);
  EXPECT_EQ(v.Projection.ProjectedCoords[3], 350);
}

TEST(ScenePainterTest, OddWidthCentreFloorsToTheLeft) {
  TPaintedMolecule v = ViewerWith({{-1, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 10);
  TRecordingSurface surface;
  Render(v, {901, 680}, surface);
  // The third atom lies at the centre of the bounds, so it lands on the view's centre: half of 901
  // is 450.5, which becomes 450.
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
    // Order lists atom numbers as drawn, and DepthIndices follows that drawing order, not the
    // atoms' order in the store.
    std::vector<std::int32_t> Order;
    std::vector<std::int32_t> DepthIndices;
  };
  // The clamped row shows that sorting uses the raw depth: -4 comes before -1 and 16 before 22,
  // though each pair shares one depth index. Sorting by index would give 0, 2, 1, 3 instead.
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
    // The points are placeholders that only supply the atom count; the projected coordinates are
    // replaced below.
    TPaintedMolecule v = ViewerWith(std::vector<std::array<float, 3>>(row.Depths.size(), {0, 0, 0}), 1);
    v.Settings.AtomSize = 64;
    v.Projection.ProjectedCoords.clear();
    for (std::size_t k = 0; k < row.Depths.size(); ++k) {
      v.Projection.ProjectedCoords.insert(v.Projection.ProjectedCoords.end(),
                                          {static_cast<std::int32_t>(1000 * k), 0, row.Depths[k]});
    }
    v.Projection.ProjectionValid = true;
    TRecordingSurface surface;
    DrawAtomsByDepth(SceneOf(v), v.Projection, v.Shade, surface);
    ASSERT_EQ(surface.Calls.size(), row.Order.size());
    for (std::size_t i = 0; i < row.Order.size(); ++i) {
      // Adding 500 rounds to the nearest atom. An offset is at most (64 + 15) / 2 = 39, so atom 1
      // may start at 961, which plain division would turn into 0.
      const std::int32_t k = (surface.Calls[i].Left + 500) / 1000;
      EXPECT_EQ(k, row.Order[i]) << i;
      EXPECT_EQ(1000 * k - surface.Calls[i].Left, (64 + row.DepthIndices[i]) / 2) << i;
    }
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
    TPaintedMolecule v = ViewerWith({{3, 2, 2}, {-1, 0, -2}}, 100);
    v.Atoms.AtomCount = row.AtomCount;
    // Set beforehand so that finding it false afterwards shows that rendering cleared it.
    v.Projection.ProjectionValid = true;
    TRecordingSurface surface;
    TRasterSurface raster(50, 50);
    const TParallel parallel(2);
    EXPECT_NO_THROW(Render(v, row.Size, surface));
    // The front to back route must cope with an empty scene too, and leave its raster white.
    EXPECT_NO_THROW(RenderScene(SceneOf(v), row.Size, v.Projection, v.Shade,
                                TSceneTarget::FrontToBack(raster, parallel, 8)));
    EXPECT_TRUE(surface.Calls.empty());
    EXPECT_FALSE(v.Projection.ProjectionValid);
    EXPECT_EQ(v.Projection.ViewMatrix.At(TAxis::X, 0), 100);
    EXPECT_EQ(raster.PixelAt(25, 25), kWhitePixel);
  }
  // A store never filled: nothing drawn, nothing projected.
  TPaintedMolecule empty;
  TRecordingSurface surface;
  Render(empty, {900, 680}, surface);
  EXPECT_TRUE(surface.Calls.empty());
  EXPECT_TRUE(empty.Projection.ProjectedCoords.empty());
}

TEST(ScenePainterTest, ProjectionStorageOnlyGrows) {
  TPaintedMolecule v = ViewerWith({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 10);
  TRecordingSurface surface;
  Render(v, {900, 680}, surface);
  EXPECT_EQ(v.Projection.ProjectedCoords.size(), 9u);
  v.Atoms.AtomCount = 1;
  Render(v, {900, 680}, surface);
  // Two atoms' old entries remain after the count drops to 1, so the vector's size does not tell
  // how many atoms are current.
  EXPECT_EQ(v.Projection.ProjectedCoords.size(), 9u);
}

TEST(ScenePainterTest, RenderingTwiceGivesTheSameCalls) {
  TPaintedMolecule v = ViewerWith({{0, 0, 0}, {1, 3, -1}, {2, -2, 2}, {0.5f, 0.5f, 0.5f}}, 80);
  v.ModelMatrix.RotateX(20);
  v.ModelMatrix.RotateY(20);
  TRecordingSurface first, second;
  Render(v, {900, 680}, first);
  Render(v, {900, 680}, second);
  EXPECT_EQ(first.Calls, second.Calls);
  EXPECT_EQ(first.Calls.size(), 4u);
}

// A frame of a trajectory is a run of the store's atoms, read in place.
TEST(ScenePainterTest, AtomRangeIsCutToTheAtomsHeld) {
  TPaintedMolecule v = ViewerWith({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, 10);
  v.Atoms.AtomCount = 3;  // the fourth atom's entries are stale
  struct TRow {
    // A negative first atom is raised to 0 with the count kept, so -5+2 gives atoms 0 and 1. The
    // INT64_MAX rows would overflow if first and count were simply added.
    std::int64_t First, Count;
    std::int32_t ExpectedFirst, ExpectedCount;  // ExpectedFirst -1: no atoms
  } rows[] = {{0, 3, 0, 3}, {1, 1, 1, 1}, {1, 10, 1, 2}, {3, 1, -1, 0}, {-5, 2, 0, 2}, {2, -1, -1, 0},
              {INT64_MAX, 1, -1, 0}, {0, INT64_MAX, 0, 3}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.First) + "+" + std::to_string(row.Count));
    const TAtomView view = AtomRange(v.Atoms, row.First, row.Count);
    EXPECT_EQ(view.Count, row.ExpectedCount);
    if (row.ExpectedFirst < 0) continue;
    // Comparing addresses shows that the view points into the store: three coordinates but one
    // colour entry per atom.
    EXPECT_EQ(view.Coords, v.Atoms.AtomCoords.data() + 3 * row.ExpectedFirst);
    EXPECT_EQ(view.Colors, v.Atoms.AtomColors.data() + row.ExpectedFirst);
  }
  EXPECT_EQ(AllAtoms(v.Atoms).Count, 3);
  EXPECT_EQ(AllAtoms(TAtomStore{}).Coords, nullptr);
}

TEST(ScenePainterTest, ScaleOverflowIsRaised) {
  // An extent of 1e30 at a zoom of 1e30 asks for about 1e60 pixels, beyond the range of float.
  TPaintedMolecule v = ViewerWith({{0, 0, 0}, {1e30f, 0, 0}}, 1e30f);
  TRecordingSurface surface;
  try {
    Render(v, {900, 680}, surface);
    FAIL() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), kOverflowMessage);
  }
  // The error must come before the first disc, so that no partial picture is left.
  EXPECT_TRUE(surface.Calls.empty());
}

}  // namespace
}  // namespace vantrel
