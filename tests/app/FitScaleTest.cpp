// --fit's search, judged by the pixels the painter draws: at the scale found
// the drawing's outermost rows and columns are white, and at the next larger
// single-precision value they are not.

#include "app/FitScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/Error.h"
#include "core/Parallel.h"
#include "render/AtomShading.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "view/LoadSequence.h"

namespace vantrel {
namespace {

// A jittered lattice of n x n x n atoms of spacing 2, after the start turn.
TViewer Lattice(int n, std::int32_t atomSize) {
  TViewer viewer;
  viewer.Settings = {1.2f, 0.3f, atomSize, 5, 2000};
  std::uint32_t state = 7;
  const auto jitter = [&] { return static_cast<float>((state = state * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f; };
  for (int i = 0; i < n * n * n; ++i) {
    AddAtom(viewer.Atoms, i % 3 == 0 ? "C" : "O", 2.0f * static_cast<float>(i % n) + jitter(),
            2.0f * static_cast<float>(i / n % n) + jitter(), 2.0f * static_cast<float>(i / n / n) + jitter());
  }
  ComputeBounds(viewer.Atoms);
  ResetRotation(viewer.ModelMatrix, viewer.DragMatrix);
  return viewer;
}

// Whether the painter, at this scale, leaves the drawing's outer ring white.
bool RingWhite(TViewer viewer, float scale, TViewSize size, TDrawingSize drawing) {
  viewer.Settings.ScaleFactor = scale;
  FitZoom(viewer.Zoom, viewer.Atoms.Bounds, size, viewer.Settings.ScaleFactor);
  BuildDiscTemplate(viewer.Shade);
  const auto w = static_cast<std::int32_t>(drawing.Width), h = static_cast<std::int32_t>(drawing.Height);
  TRasterSurface surface(w, h);
  RenderScene(SceneOf(viewer), size, viewer.Projection, viewer.Shade, TSceneTarget::DiscByDisc(surface));
  for (std::int32_t x = 0; x < w; ++x) {
    if (surface.PixelAt(x, 0) != kWhitePixel || surface.PixelAt(x, h - 1) != kWhitePixel) return false;
  }
  for (std::int32_t y = 0; y < h; ++y) {
    if (surface.PixelAt(0, y) != kWhitePixel || surface.PixelAt(w - 1, y) != kWhitePixel) return false;
  }
  return true;
}

TEST(FitScaleTest, TheScaleFoundIsTheLastBeforeADiscTouchesTheEdge) {
  struct Case {
    std::string name;
    int side;
    std::int32_t atomSize;
    float turnX, turnY;
    TViewSize size;
    TDrawingSize drawing;
  };
  const Case cases[] = {
      {"default window", 14, 65, 0, 0, {900, 680}, {890, 651}},
      {"turned", 14, 65, 35, -70, {900, 680}, {890, 651}},
      {"one-pixel atoms", 10, 1, 10, 10, {900, 680}, {890, 651}},
      {"large discs, tall drawing", 6, 120, 0, 45, {401, 900}, {391, 871}},
      {"a drawing of its own", 8, 30, 0, 0, {900, 680}, {888, 626}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TViewer viewer = Lattice(k.side, k.atomSize);
    viewer.DragMatrix.Identity();
    viewer.DragMatrix.RotateX(k.turnX);
    viewer.DragMatrix.RotateY(k.turnY);
    viewer.ModelMatrix.Compose(viewer.DragMatrix);
    const float scale = FitScale(viewer, k.size, k.drawing);
    EXPECT_TRUE(RingWhite(viewer, scale, k.size, k.drawing));
    EXPECT_FALSE(RingWhite(viewer, std::nextafter(scale, std::numeric_limits<float>::max()), k.size, k.drawing));
    EXPECT_EQ(viewer.Settings.ScaleFactor, 1.2f) << "the run's viewer is left as it was";
  }
}

TEST(FitScaleTest, FailuresAreTheLoadsOrNoScaleFits) {
  const auto error = [](const TViewer& viewer, TViewSize size, TDrawingSize drawing) {
    try {
      FitScale(viewer, size, drawing);
    } catch (const TError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(error(Lattice(3, 65), {900, 680}, {60, 60}), "No scale fits every atom inside the drawing");
  // The molecule's centre lies at half the outer size, here beyond the drawing.
  EXPECT_EQ(error(Lattice(3, 5), {900, 680}, {300, 300}), "No scale fits every atom inside the drawing");
  EXPECT_EQ(error(Lattice(1, 5), {900, 680}, {890, 651}), "Floating point division by zero");
}

// Atoms along the line of sight stay at the centre at every scale, so the
// search climbs until the numbers overflow: the scale found is the last at
// which the load and the view matrix can be worked out, and at the next one
// they raise, which the search took as "does not fit".
TEST(FitScaleTest, AScaleTooLargeForTheNumbersIsOneThatDoesNotFit) {
  TViewer viewer;
  viewer.Settings = {1.2f, 0.3f, 65, 5, 2000};
  AddAtom(viewer.Atoms, "C", 0, 0, 0);
  AddAtom(viewer.Atoms, "O", 0, 0, 1);
  ComputeBounds(viewer.Atoms);
  viewer.ModelMatrix.Identity();
  const TViewSize size{900, 680};
  const TDrawingSize drawing{890, 651};
  const float scale = FitScale(viewer, size, drawing);
  const auto drawAt = [&](float s) {
    TViewer at = viewer;
    FitZoom(at.Zoom, at.Atoms.Bounds, size, s);
    TScene scene = SceneOf(at);
    BuildViewMatrix(scene, size, at.Projection);
  };
  EXPECT_GT(scale, 1e30f);
  EXPECT_NO_THROW(drawAt(scale));
  try {
    drawAt(std::nextafter(scale, std::numeric_limits<float>::max()));
    ADD_FAILURE() << "no error past the scale found";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Floating point overflow");
  }
}

}  // namespace
}  // namespace vantrel
