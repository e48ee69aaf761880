// The raster route paints nearest first, band by band on any number of
// threads, and skips hidden discs; every pixel and every piece of state it
// leaves must be what drawing each disc back to front leaves. The reference
// is the same raster drawn disc by disc.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RecordingSurface.h"
#include "core/Parallel.h"
#include "render/AtomCells.h"
#include "render/AtomShading.h"
#include "render/ParallelPieces.h"
#include "render/ScenePainter.h"
#include "tests/render/PaintedMolecule.h"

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
  bool Template = true;       // false: ShadeDepth still 0, as after a failed load
  bool RandomColors = false;  // hundreds of distinct colours instead of elements
  bool StaleRamp = false;     // a ramp left over from an earlier colour
  bool Outliers = false;      // a few atoms far away: depths and positions at the 32-bit limits
  float Depth = 0;            // > 0: the box this deep instead, for a wide range of depths
  bool Lattice = false;       // a jittered cubic lattice in file order, x fastest: neighbours in
                              // the file lie close, and nearer layers hide runs of them at once
  bool NotFinite = false;     // a few atoms with coordinates that are not finite, outside the bounds
  std::int32_t AtomsPerCell = kAtomsPerCell;  // the grouping the cells route is given
};

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

const TCase kCases[] = {
    {.Name = "heavy overlap", .Atoms = 2000, .Box = 10, .Zoom = 40},
    {.Name = "equal depths, file order on top", .Atoms = 600, .Box = 10, .Zoom = 1, .View = {300, 200},
     .SurfaceWidth = 300, .SurfaceHeight = 200},
    {.Name = "off the surface", .Atoms = 800, .Box = 40, .Zoom = 60},
    {.Name = "depths outside 0..15", .Atoms = 1500, .Box = 20, .Zoom = 100},
    {.Name = "odd size", .Atoms = 1500, .Box = 30, .Zoom = 20, .AtomSize = 7},
    {.Name = "even size", .Atoms = 1500, .Box = 30, .Zoom = 20, .AtomSize = 64},
    {.Name = "size 2", .Atoms = 1500, .Box = 30, .Zoom = 20, .AtomSize = 2},
    {.Name = "size 1", .Atoms = 1500, .Box = 30, .Zoom = 20, .AtomSize = 1},
    {.Name = "size 0", .Atoms = 300, .Box = 30, .Zoom = 20, .AtomSize = 0},
    {.Name = "negative size", .Atoms = 300, .Box = 30, .Zoom = 20, .AtomSize = -6},
    {.Name = "size -2^31", .Atoms = 300, .Box = 30, .Zoom = 20, .AtomSize = -kInt32Max - 1},
    {.Name = "ShadeCount 0", .Atoms = 1000, .Box = 20, .Zoom = 30, .ShadeCount = 0},
    {.Name = "ShadeCount 0 over a stale ramp", .Atoms = 1000, .Box = 20, .Zoom = 30, .ShadeCount = 0,
     .StaleRamp = true},
    {.Name = "ShadeCount 1", .Atoms = 1000, .Box = 20, .Zoom = 30, .ShadeCount = 1},
    {.Name = "no disc template yet", .Atoms = 1000, .Box = 20, .Zoom = 30, .Template = false},
    {.Name = "many colours", .Atoms = 1500, .Box = 20, .Zoom = 30, .AtomSize = 33, .RandomColors = true},
    {.Name = "odd surface sizes", .Atoms = 700, .Box = 12, .Zoom = 9, .AtomSize = 21, .View = {140, 90},
     .SurfaceWidth = 131, .SurfaceHeight = 77},
    {.Name = "surface covered early", .Atoms = 3000, .Box = 10, .Zoom = 6, .View = {100, 80},
     .SurfaceWidth = 100, .SurfaceHeight = 80},
    {.Name = "wider surface than view", .Atoms = 500, .Box = 10, .Zoom = 30, .AtomSize = 41, .View = {300, 200},
     .SurfaceWidth = 700, .SurfaceHeight = 500},
    {.Name = "a wide range of depths", .Atoms = 1500, .Box = 20, .Zoom = 30, .AtomSize = 21, .Depth = 3000},
    {.Name = "disc larger than the surface", .Atoms = 60, .Box = 10, .Zoom = 30, .AtomSize = 700,
     .View = {300, 200}, .SurfaceWidth = 200, .SurfaceHeight = 150},
    {.Name = "disc of 4096 pixels", .Atoms = 40, .Box = 400, .Zoom = 30, .AtomSize = 4096, .View = {300, 200},
     .SurfaceWidth = 120, .SurfaceHeight = 90},
    {.Name = "disc of 4097 pixels", .Atoms = 40, .Box = 400, .Zoom = 30, .AtomSize = 4097, .View = {300, 200},
     .SurfaceWidth = 120, .SurfaceHeight = 90},
    {.Name = "disc of 100000 pixels", .Atoms = 40, .Box = 20000, .Zoom = 30, .AtomSize = 100000,
     .View = {300, 200}, .SurfaceWidth = 120, .SurfaceHeight = 90},
    {.Name = "disc of 2^31 - 1 pixels among far outliers", .Atoms = 30, .Box = 10, .Zoom = 30,
     .AtomSize = kInt32Max, .View = {300, 200}, .SurfaceWidth = 200, .SurfaceHeight = 150, .Outliers = true},
    {.Name = "disc of 2^31 - 1 pixels, edges on the surface", .Atoms = 30, .Box = 1e8f, .Zoom = 30,
     .AtomSize = kInt32Max, .View = {300, 200}, .SurfaceWidth = 64, .SurfaceHeight = 48},
    {.Name = "far outliers", .Atoms = 1500, .Box = 20, .Zoom = 30, .Outliers = true},
    {.Name = "surface wider than 2^16 pixels", .Atoms = 600, .Box = 2000, .Zoom = 33, .AtomSize = 2000,
     .View = {66000, 20}, .SurfaceWidth = 66000, .SurfaceHeight = 5},
    {.Name = "lattice in file order", .Atoms = 8000, .Box = 20, .Zoom = 10, .Lattice = true},
    {.Name = "lattice in file order, small discs", .Atoms = 8000, .Box = 20, .Zoom = 12, .AtomSize = 21,
     .Lattice = true},
    {.Name = "one atom", .Atoms = 1, .Box = 0, .Zoom = 30},
    {.Name = "surface without pixels", .Atoms = 100, .Box = 10, .Zoom = 30, .SurfaceWidth = 0, .SurfaceHeight = 0},
};

TPaintedMolecule Molecule(const TCase& c, std::uint32_t seed = 11) {
  TPaintedMolecule v;
  v.Settings.AtomSize = c.AtomSize;
  v.Settings.ShadeCount = c.ShadeCount;
  v.ZoomFactor = c.Zoom;
  if (c.Template) BuildDiscTemplate(v.Shade);
  if (c.StaleRamp) {
    TRecordingSurface scratch;
    DrawAtom(v.Shade, scratch, 0, 0, 0, {10, 20, 30}, 1, 5);
  }
  v.ModelMatrix.SetUnitDiagonal();
  v.ModelMatrix.RotateX(20);
  v.ModelMatrix.RotateY(20);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coord(-c.Box / 2, c.Box / 2);
  std::uniform_real_distribution<float> deep(-c.Depth / 2, c.Depth / 2);
  std::uniform_int_distribution<std::int32_t> channel(0, 255);
  static const char* const kNames[] = {"C", "H", "N", "O", "S", "Fe", "Cl", "Xx"};
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
  const auto side = static_cast<std::int32_t>(std::cbrt(static_cast<double>(c.Atoms)) + 0.5);
  const auto onLattice = [&](std::int32_t k) { return static_cast<float>(k) - c.Box / 2 + jitter(rng); };
  for (std::int32_t i = 0; i < c.Atoms; ++i) {
    float x = coord(rng), y = coord(rng), z = c.Depth > 0 ? deep(rng) : coord(rng);
    if (c.Lattice) {
      x = onLattice(i % side);
      y = onLattice(i / side % side);
      z = onLattice(i / side / side);
    }
    AddAtom(v.Atoms, kNames[static_cast<std::size_t>(i) % 8], x, y, z);
    if (c.RandomColors) {
      const std::int32_t r = channel(rng), g = channel(rng), b = channel(rng);
      SetRGB(v.Atoms.AtomColors[static_cast<std::size_t>(i)], r, g, b);
    }
  }
  if (c.Outliers) {
    const float far[][3] = {{0, 0, 1e6f}, {0, 0, -1e6f}, {0.5f, 0.5f, 3e5f}, {1e9f, 0, 0}, {-1e9f, 0, 0}};
    for (const auto& p : far) AddAtom(v.Atoms, "O", p[0], p[1], p[2]);
  }
  ComputeBounds(v.Atoms);
  if (c.NotFinite) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[][3] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}, {inf, -inf, nan}};
    for (const auto& p : odd) AddAtom(v.Atoms, "N", p[0], p[1], p[2]);
  }
  return v;
}

void GroupInCells(TPaintedMolecule& v, const TCase& c, const TParallel& parallel) {
  BuildAtomCells(v.Atoms.AtomCoords.data(), v.Atoms.AtomCount, v.Cells, &parallel, c.AtomsPerCell);
}

// A background that is not white, so a pixel the painter skipped shows.
TRasterSurface Background(std::int32_t w, std::int32_t h) {
  TRasterSurface s(w, h);
  const std::int64_t n = std::int64_t{w} * h;
  for (std::int64_t i = 0; i < n; ++i) s.Pixels()[i] = 0xFF000000u | ((static_cast<TPixel>(i) * 2654435761u) >> 8);
  return s;
}

// Empty when both leave the same pixels and state; else what differs.
std::string Difference(const TPaintedMolecule& a, const TRasterSurface& ra, const TPaintedMolecule& b, const TRasterSurface& rb) {
  std::int64_t differing = 0;
  std::string first;
  for (std::int32_t y = 0; y < ra.SurfaceHeight(); ++y) {
    for (std::int32_t x = 0; x < ra.SurfaceWidth(); ++x) {
      if (ra.PixelAt(x, y) == rb.PixelAt(x, y)) continue;
      if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
    }
  }
  if (differing > 0) return std::to_string(differing) + " pixels, first at " + first;
  if (ra.FillPixel() != rb.FillPixel()) return "fill colour";
  const TShadeState& s = a.Shade;
  const TShadeState& t = b.Shade;
  if (s.ShadeDepth != t.ShadeDepth || s.RampCreated != t.RampCreated || s.RampR != t.RampR || s.RampG != t.RampG ||
      s.RampB != t.RampB || !(s.CurrentColor == t.CurrentColor) || s.CurrentShadeCount != t.CurrentShadeCount ||
      s.CurrentAtomSize != t.CurrentAtomSize) {
    return "shading state";
  }
  if (a.Projection.ProjectedCoords != b.Projection.ProjectedCoords ||
      a.Projection.ProjectionValid != b.Projection.ProjectionValid) {
    return "projection";
  }
  return "";
}

void Render(TPaintedMolecule& v, TViewSize size, TSceneTarget target) {
  RenderScene(SceneOf(v), size, v.Projection, v.Shade, target);
}

// Threads and rows per band the raster route is run with: 0 rows lets the
// painter choose (one band on one thread); 8 and 16 put band edges through
// most discs; 1024 is one band taller than any drawing here.
struct TRoute {
  int Threads;  // 0: every core
  std::int32_t BandRows;
};
constexpr TRoute kRoutes[] = {{1, 0}, {1, 16}, {2, 8}, {3, 16}, {0, 0}, {0, 8}, {2, 1024}, {3, 64}};

// c drawn disc by disc over its background: what the fast routes are held to.
struct TPlainDrawing {
  TPaintedMolecule Viewer;
  TRasterSurface Before, Raster;
};
TPlainDrawing DrawPlainly(const TCase& c) {
  TPlainDrawing plain{Molecule(c), Background(c.SurfaceWidth, c.SurfaceHeight),
                      Background(c.SurfaceWidth, c.SurfaceHeight)};
  Render(plain.Viewer, c.View, TSceneTarget::DiscByDisc(plain.Raster));
  return plain;
}

// Empty when the front-to-back route, by the sort or by cells, leaves the
// pixels and state that drawing disc by disc left; else what differs.
std::string RouteDifference(const TCase& c, const TPlainDrawing& plain, const TRoute& route, bool byCells) {
  const TParallel parallel(route.Threads == 0 ? ThreadsFromEnvironment() : route.Threads);
  TPaintedMolecule fastViewer = Molecule(c);
  if (byCells) GroupInCells(fastViewer, c, parallel);
  TRasterSurface fastRaster = plain.Before;
  Render(fastViewer, c.View, TSceneTarget::FrontToBack(fastRaster, parallel, route.BandRows));
  return Difference(plain.Viewer, plain.Raster, fastViewer, fastRaster);
}

TEST(FastRouteTest, SamePixelsAndStateAsDiscByDiscAtAnyThreadsAndBands) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const TPlainDrawing plain = DrawPlainly(c);
    if (c.AtomSize > 0 && c.SurfaceWidth > 0) {
      const std::int64_t n = std::int64_t{c.SurfaceWidth} * c.SurfaceHeight;
      EXPECT_NE(std::vector<TPixel>(plain.Raster.Pixels(), plain.Raster.Pixels() + n),
                std::vector<TPixel>(plain.Before.Pixels(), plain.Before.Pixels() + n))
          << "the case draws something";
    }
    for (const TRoute& route : kRoutes) {
      SCOPED_TRACE(std::to_string(route.Threads) + " threads, bands of " + std::to_string(route.BandRows));
      for (const bool byCells : {false, true}) {
        SCOPED_TRACE(byCells ? "by cells" : "by the sort");
        EXPECT_EQ(RouteDifference(c, plain, route, byCells), "");
      }
    }
  }
}

// Scenes made to defeat the grouping: cells of one atom or one cell of all,
// cells half off the drawing, depths tied across cells, atoms that bound no
// cell, depths too many for a step each. The cells route still leaves what
// drawing disc by disc leaves.
TEST(FastRouteTest, ByCellsWhateverTheCells) {
  const TCase cases[] = {
      {.Name = "one atom per cell, lattice", .Atoms = 8000, .Box = 20, .Zoom = 10, .Lattice = true, .AtomsPerCell = 1},
      {.Name = "one atom per cell, random", .Atoms = 3000, .Box = 10, .Zoom = 40, .AtomsPerCell = 1},
      {.Name = "every atom in one cell", .Atoms = 3000, .Box = 10, .Zoom = 40, .AtomsPerCell = 1 << 30},
      {.Name = "cells straddling the drawing's edge", .Atoms = 3000, .Box = 40, .Zoom = 60, .AtomsPerCell = 8},
      {.Name = "depths tied across cells", .Atoms = 2000, .Box = 10, .Zoom = 1, .View = {300, 200},
       .SurfaceWidth = 300, .SurfaceHeight = 200, .AtomsPerCell = 4},
      {.Name = "depths tied across cells, lattice", .Atoms = 8000, .Box = 20, .Zoom = 3, .Lattice = true,
       .AtomsPerCell = 8},
      {.Name = "coordinates not finite", .Atoms = 2000, .Box = 10, .Zoom = 40, .NotFinite = true},
      {.Name = "depths spanning thousands", .Atoms = 3000, .Box = 20, .Zoom = 30, .AtomSize = 21, .Depth = 3000,
       .AtomsPerCell = 16},
      {.Name = "far outliers", .Atoms = 1500, .Box = 20, .Zoom = 30, .Outliers = true, .AtomsPerCell = 8},
  };
  constexpr TRoute routes[] = {{1, 0}, {2, 8}, {3, 16}, {0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPlainDrawing plain = DrawPlainly(c);
    for (const TRoute& route : routes) {
      SCOPED_TRACE(std::to_string(route.Threads) + " threads, bands of " + std::to_string(route.BandRows));
      EXPECT_EQ(RouteDifference(c, plain, route, true), "");
    }
  }
}

// Painting over an earlier picture, as a render without a clear does.
TEST(FastRouteTest, SecondRenderOverTheFirstMatches) {
  const TCase& c = kCases[0];
  for (const bool byCells : {false, true}) {
  SCOPED_TRACE(byCells ? "by cells" : "by the sort");
  TPaintedMolecule plainViewer = Molecule(c);
  TPaintedMolecule fastViewer = plainViewer;
  const TParallel parallel(3);
  if (byCells) GroupInCells(fastViewer, c, parallel);
  TRasterSurface plainRaster(c.SurfaceWidth, c.SurfaceHeight);
  TRasterSurface fastRaster(c.SurfaceWidth, c.SurfaceHeight);
  const TSceneTarget fast = TSceneTarget::FrontToBack(fastRaster, parallel, 16);
  Render(plainViewer, c.View, TSceneTarget::DiscByDisc(plainRaster));
  Render(fastViewer, c.View, fast);
  plainViewer.ModelMatrix.RotateY(35);
  fastViewer.ModelMatrix.RotateY(35);
  plainViewer.ZoomFactor = fastViewer.ZoomFactor = 25;
  plainViewer.Settings.AtomSize = fastViewer.Settings.AtomSize = 30;
  Render(plainViewer, {700, 500}, TSceneTarget::DiscByDisc(plainRaster));
  Render(fastViewer, {700, 500}, fast);
  EXPECT_EQ(Difference(plainViewer, plainRaster, fastViewer, fastRaster), "");
  }
}

// A disc of 2^31 - 1 pixels meets the surface with at most its left or top
// edge inside it (a box further right or down passes the 32-bit range and is
// not drawn); its curve there is nearly straight.
TEST(FastRouteTest, DiscsOfTwoToTheThirtyOnePixelsWithAnEdgeOnTheSurface) {
  constexpr std::int64_t kHalf = std::int64_t{1} << 30;
  constexpr std::int64_t kSide = kInt32Max;
  struct TRow {
    const char* Name;
    std::int64_t Left, Top;          // the box wanted
    std::int32_t EdgeX, EdgeY;      // an outline pixel on the edge
    std::int32_t InnerX, InnerY;    // the fill next to it
  };
  const TRow rows[] = {
      {"left edge on column 0", 0, 24 - kHalf, 0, 24, 1, 24},
      {"right edge on column 63", 64 - kSide, 24 - kHalf, 63, 24, 62, 24},
      {"top edge on row 0", 32 - kHalf, 0, 31, 0, 31, 1},
      {"bottom edge on row 47", 32 - kHalf, 48 - kSide, 31, 47, 31, 46},
  };
  const std::int64_t offset = AtomBoxOffset(kInt32Max, 15);
  const auto scene = [&](std::vector<const TRow*> atoms) {
    TPaintedMolecule v;
    v.Settings.AtomSize = kInt32Max;
    v.Settings.ShadeCount = 5;
    BuildDiscTemplate(v.Shade);
    for (std::size_t i = 0; i < atoms.size(); ++i) AddAtom(v.Atoms, "C", 0, 0, 0);
    for (const TRow* row : atoms) {
      v.Projection.ProjectedCoords.insert(v.Projection.ProjectedCoords.end(),
                                          {static_cast<std::int32_t>(row->Left + offset),
                                           static_cast<std::int32_t>(row->Top + offset), 15});
    }
    v.Projection.ProjectionValid = true;
    return v;
  };
  const TParallel parallel(3);
  const TPixel carbon = PixelFromColorRef(0xD3EFF3);  // depth index 15
  std::vector<const TRow*> all;
  for (const TRow& row : rows) all.push_back(&row);
  for (std::size_t k = 0; k <= std::size(rows); ++k) {
    const bool together = k == std::size(rows);
    SCOPED_TRACE(together ? "all four" : rows[k].Name);
    TPaintedMolecule plainViewer = scene(together ? all : std::vector<const TRow*>{&rows[k]});
    TPaintedMolecule fastViewer = plainViewer;
    TRasterSurface plainRaster(64, 48), fastRaster(64, 48);
    DrawAtomsByDepth(SceneOf(plainViewer), plainViewer.Projection, plainViewer.Shade,
                     TSceneTarget::DiscByDisc(plainRaster));
    DrawAtomsByDepth(SceneOf(fastViewer), fastViewer.Projection, fastViewer.Shade,
                     TSceneTarget::FrontToBack(fastRaster, parallel, 8));
    EXPECT_EQ(Difference(plainViewer, plainRaster, fastViewer, fastRaster), "");
    if (together) continue;
    EXPECT_EQ(fastRaster.PixelAt(rows[k].EdgeX, rows[k].EdgeY), kBlackPixel);
    EXPECT_EQ(fastRaster.PixelAt(rows[k].InnerX, rows[k].InnerY), carbon);
  }
}

// Scenes large enough for the painter to share them out by itself: the same
// picture on 1, 2, 3 and every thread. (One thread is the route checked
// against disc by disc above.)
TEST(FastRouteTest, LargeScenesAreTheSameAtAnyThreads) {
  const TCase scenes[] = {
      {.Name = "65 px", .Atoms = 70000, .Box = 40, .Zoom = 14},
      {.Name = "5 px", .Atoms = 70000, .Box = 40, .Zoom = 14, .AtomSize = 5},
      {.Name = "300 px", .Atoms = 70000, .Box = 40, .Zoom = 14, .AtomSize = 300},
      {.Name = "lattice", .Atoms = 64000, .Box = 40, .Zoom = 14, .Lattice = true},
  };
  for (const TCase& c : scenes) {
    SCOPED_TRACE(c.Name);
    TPaintedMolecule oneViewer = Molecule(c);
    TRasterSurface oneRaster(890, 651);
    const TParallel one(1);
    Render(oneViewer, c.View, TSceneTarget::FrontToBack(oneRaster, one));
    for (const int threads : {1, 2, 3, ThreadsFromEnvironment()}) {
      for (const bool byCells : {false, true}) {
        if (threads == 1 && !byCells) continue;
        SCOPED_TRACE(std::to_string(threads) + (byCells ? " threads, by cells" : " threads"));
        TPaintedMolecule viewer = Molecule(c);
        const TParallel parallel(threads);
        if (byCells) GroupInCells(viewer, c, parallel);
        TRasterSurface raster(890, 651);
        Render(viewer, c.View, TSceneTarget::FrontToBack(raster, parallel));
        EXPECT_EQ(Difference(oneViewer, oneRaster, viewer, raster), "");
      }
    }
  }
}

// Frames of one store drawn side by side in a parallel loop of the painter's
// own arena (a tbb::parallel_for in it), each with its own projection,
// shading state and surface, the painter's bands nested in the loop: the
// pictures of drawing the frames one after another.
TEST(FastRouteTest, FramesDrawnSideBySideInOneArena) {
  constexpr std::int32_t kFrames = 12, kFrameAtoms = 3000;
  const TCase c{.Name = "frames", .Atoms = kFrames * kFrameAtoms, .Box = 12, .Zoom = 20, .View = {300, 240}};
  const TPaintedMolecule store = Molecule(c);
  const auto frame = [&](std::int32_t f) {
    TScene scene = SceneOf(store);
    scene.Atoms = AtomRange(store.Atoms, std::int64_t{f} * kFrameAtoms, kFrameAtoms);
    scene.ModelMatrix.RotateY(static_cast<float>(f) * 7.0f);
    return scene;
  };
  struct TFrame {
    TProjection Projection;
    TShadeState Shade = [] {
      TShadeState shade;
      BuildDiscTemplate(shade);
      return shade;
    }();
    TRasterSurface Surface{290, 211};
  };
  std::vector<TFrame> alone(kFrames), together(kFrames);
  const TParallel one(1);
  for (std::int32_t f = 0; f < kFrames; ++f) {
    TFrame& out = alone[static_cast<std::size_t>(f)];
    RenderScene(frame(f), c.View, out.Projection, out.Shade, TSceneTarget::FrontToBack(out.Surface, one));
  }
  // At least 3 threads, so frames really run side by side on a small machine.
  const TParallel every(std::max(3, ThreadsFromEnvironment()));
  ForEachPiece(&every, kFrames, [&](std::size_t f) {
    TFrame& out = together[f];
    RenderScene(frame(static_cast<std::int32_t>(f)), c.View, out.Projection, out.Shade,
                TSceneTarget::FrontToBack(out.Surface, every, 16));
  });
  for (std::int32_t f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    const TFrame& a = alone[static_cast<std::size_t>(f)];
    const TFrame& b = together[static_cast<std::size_t>(f)];
    EXPECT_EQ(std::vector<TPixel>(a.Surface.Pixels(), a.Surface.Pixels() + 290 * 211),
              std::vector<TPixel>(b.Surface.Pixels(), b.Surface.Pixels() + 290 * 211));
    EXPECT_EQ(a.Projection.ProjectedCoords, b.Projection.ProjectedCoords);
    EXPECT_EQ(a.Shade.CurrentColor, b.Shade.CurrentColor);
    EXPECT_EQ(a.Surface.FillPixel(), b.Surface.FillPixel());
  }
  // The frames differ, so the comparison shows something.
  EXPECT_NE(std::vector<TPixel>(alone[0].Surface.Pixels(), alone[0].Surface.Pixels() + 290 * 211),
            std::vector<TPixel>(alone[1].Surface.Pixels(), alone[1].Surface.Pixels() + 290 * 211));
}

}  // namespace
}  // namespace vantrel
