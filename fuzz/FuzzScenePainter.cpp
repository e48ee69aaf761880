// Draws small fuzzed scenes (any coordinates, zoom, disc size, shade count,
// turn and pan, view and surface size, threads and rows per band) by the
// raster route and checks every pixel and the state left behind against the
// disc model of the tests (tests/support/DiscModel.h): each atom's disc filled
// pixel by pixel, back to front, from the definition of the ellipse and of the
// tints. A render that fails
// must fail as the disc-by-disc route does, before it draws anything. The
// two depth orders are compared on the projection too. Most scenes are drawn
// by cells of a few atoms.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/Parallel.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzViewer.h"
#include "render/DepthSort.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "tests/support/DiscModel.h"
#include "view/ViewerState.h"

namespace {

using namespace vantrel;
using testing::Tint;

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "scene painter and model differ: %s\n", what);
  std::abort();
}

std::int32_t SmallOrWild(TFuzzInput& in, std::int32_t smallRange) {
  const std::uint8_t tag = in.Byte();
  if (tag < 200) return static_cast<std::int32_t>(in.Byte()) % smallRange;
  if (tag < 230) return -static_cast<std::int32_t>(in.Byte());
  return static_cast<std::int32_t>(in.U32());
}

// Mostly small discs; now and then one of the sizes where routes used to part.
std::int32_t DiscSize(TFuzzInput& in) {
  static constexpr std::int32_t kLarge[] = {4096, 4097, 100000, std::numeric_limits<std::int32_t>::max(), 65536,
                                            65535};
  const std::uint8_t tag = in.Byte();
  if (tag < 16) return kLarge[tag % std::size(kLarge)];
  return SmallOrWild(in, 40);
}

std::optional<std::string> Render(TViewer& viewer, TViewSize size, TSceneTarget target) {
  try {
    RenderScene(SceneOf(viewer), size, viewer.Projection, viewer.Shade, target);
  } catch (const TError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// The fill of an atom of colour c at depth index d with a fresh disc template.
TPixel ModelFill(TAtomColor c, std::int32_t d, std::int32_t shadeCount) {
  return testing::ModelFill(c.R, c.G, c.B, d, shadeCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput in(data, size);
  static constexpr const char* kNames[] = {"C", "H", "O", "N", "Fe", "Cl", "Xx", ""};
  static const TParallel kOne(1), kThree(3);
  static constexpr std::int32_t kBandRows[] = {0, 8, 16, 32, 1024};

  static TViewer viewer;
  // The painter's buffers are only scratch: kept from input to input, their
  // stale contents must not show, and nothing is allocated again.
  TPaintBuffers buffers = std::move(viewer.Projection.Buffers);
  ResetViewerKeepingStore(viewer);
  viewer.Projection.Buffers = std::move(buffers);

  const std::int32_t surfaceW = 1 + in.Byte() % 48;
  const std::int32_t surfaceH = 1 + in.Byte() % 48;
  const TViewSize view{SmallOrWild(in, 120), SmallOrWild(in, 120)};
  const std::uint8_t route = in.Byte();
  const TParallel& parallel = (route & 1) != 0 ? kThree : kOne;
  const std::int32_t bandRows = kBandRows[(route >> 1) % std::size(kBandRows)];
  viewer.Settings.AtomSize = DiscSize(in);
  viewer.Settings.ShadeCount = SmallOrWild(in, 20);
  viewer.Zoom.ZoomFactor = in.FiniteFloat(1.0f);
  viewer.Zoom.BaseZoomFactor = viewer.Zoom.ZoomFactor;
  viewer.Zoom.ZoomRatio = 1.0f;
  try {
    viewer.ModelMatrix.SetUnitDiagonal();
    viewer.ModelMatrix.RotateX(in.FiniteFloat(20.0f));
    viewer.ModelMatrix.RotateY(in.FiniteFloat(20.0f));
    viewer.ModelMatrix.Translate(in.FiniteFloat(0.0f), in.FiniteFloat(0.0f), 0.0f);
  } catch (const TError&) {
    return 0;  // a turn or pan the view handlers could not have stored
  }
  const int atoms = in.Byte() % 24;
  for (int i = 0; i < atoms; ++i) {
    const float x = in.FiniteFloat(0.0f), y = in.FiniteFloat(0.0f), z = in.FiniteFloat(0.0f);
    AddAtom(viewer.Atoms, kNames[in.Byte() % 8], x, y, z);
  }
  ComputeBounds(viewer.Atoms);
  // Mostly drawn by cells, of 1 to 8 atoms, so every scene also tests them.
  const std::uint8_t grouping = in.Byte();
  if (grouping % 4 != 3) {
    BuildAtomCells(viewer.Atoms.AtomCoords.data(), viewer.Atoms.AtomCount, viewer.Cells, &parallel,
                   1 + grouping / 4 % 8);
  }

  TRasterSurface raster(surfaceW, surfaceH);
  const std::optional<std::string> error =
      Render(viewer, view, TSceneTarget::FrontToBack(raster, parallel, bandRows));
  const auto white = [&](const TRasterSurface& s) {
    return std::all_of(s.Pixels(), s.Pixels() + std::int64_t{surfaceW} * surfaceH,
                       [](TPixel p) { return p == kWhitePixel; });
  };
  if (error) {
    // Only the view matrix can fail, and it fails before any drawing.
    static TViewer plainViewer;
    ResetViewerKeepingStore(plainViewer);
    plainViewer.Settings = viewer.Settings;
    plainViewer.Zoom = viewer.Zoom;
    plainViewer.ModelMatrix = viewer.ModelMatrix;
    for (std::int32_t i = 0; i < viewer.Atoms.AtomCount; ++i) {
      const float* c = &viewer.Atoms.AtomCoords[3 * static_cast<std::size_t>(i)];
      AddAtom(plainViewer.Atoms, "C", c[0], c[1], c[2]);
    }
    plainViewer.Atoms.Bounds = viewer.Atoms.Bounds;
    TRasterSurface plainRaster(surfaceW, surfaceH);
    if (Render(plainViewer, view, TSceneTarget::DiscByDisc(plainRaster)) != error) {
      Mismatch("one route failed where the other did not, or with another message");
    }
    if (!white(raster)) Mismatch("a failed render drew");
    return 0;
  }

  // The projection, by the plain extended sums.
  const std::int32_t count = view.Width == 0 ? 0 : viewer.Atoms.AtomCount;
  std::vector<std::int32_t> projected(3 * static_cast<std::size_t>(count));
  viewer.Projection.ViewMatrix.TransformPointsReference(viewer.Atoms.AtomCoords.data(), projected.data(), count);
  if (count > 0 && (!viewer.Projection.ProjectionValid ||
                    !std::equal(projected.begin(), projected.end(), viewer.Projection.ProjectedCoords.begin()))) {
    Mismatch("projection");
  }

  // Back to front, file order among equal depths, every disc filled.
  const std::vector<std::int32_t> order = testing::BackToFront(projected);
  const std::int64_t side = viewer.Settings.AtomSize;
  const std::int32_t shadeCount = viewer.Settings.ShadeCount;
  std::vector<TPixel> model(static_cast<std::size_t>(surfaceW) * static_cast<std::size_t>(surfaceH), kWhitePixel);
  std::vector<TPixel> fills(static_cast<std::size_t>(count));
  for (std::int32_t k = 0; k < count; ++k) {
    fills[static_cast<std::size_t>(k)] = ModelFill(viewer.Atoms.AtomColors[static_cast<std::size_t>(k)],
                                                   std::clamp(projected[3 * static_cast<std::size_t>(k) + 2], 0, 15),
                                                   shadeCount);
  }
  testing::FillDiscs(order, projected, side, fills, surfaceW, surfaceH, model);
  if (!std::equal(model.begin(), model.end(), raster.Pixels())) Mismatch("pixels");

  // The state the last disc drawn back to front leaves.
  const TShadeState& shade = viewer.Shade;
  if (count == 0) {
    if (shade.RampCreated || raster.FillPixel() != kWhitePixel) Mismatch("state without atoms");
    return 0;
  }
  const std::int32_t last = order.back();
  const TAtomColor color = viewer.Atoms.AtomColors[static_cast<std::size_t>(last)];
  const std::int32_t lastIndex = std::clamp(projected[3 * static_cast<std::size_t>(last) + 2], 0, 15);
  if (!shade.RampCreated || !(shade.CurrentColor == color) || shade.CurrentShadeCount != shadeCount ||
      shade.CurrentAtomSize != viewer.Settings.AtomSize) {
    Mismatch("current atom");
  }
  for (std::int32_t i = 0; i < 256; ++i) {
    const bool written = shadeCount >= 1 && i >= 1 && i <= 61;
    const auto at = static_cast<std::size_t>(i);
    if (shade.RampR[at] != (written ? Tint(color.R, i) : 0u) || shade.RampG[at] != (written ? Tint(color.G, i) : 0u) ||
        shade.RampB[at] != (written ? Tint(color.B, i) : 0u)) {
      Mismatch("shade ramp");
    }
  }
  if (raster.FillPixel() != ModelFill(color, lastIndex, shadeCount)) Mismatch("fill colour left behind");

  if (BubbleSortOrder(projected.data(), count) != DepthOrder(projected.data(), count, &parallel)) {
    Mismatch("depth orders");
  }
  return 0;
}
