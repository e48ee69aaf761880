// Draws small fuzzed scenes (any coordinates, zoom, disc size, shade count,
// turn and pan, view and surface size, threads and rows per band) by the
// raster route and checks every pixel and the state left behind against a
// model written here: each atom's disc filled pixel by pixel, back to front,
// from the definition of the ellipse and of the tints. A render that fails
// must fail as the disc-by-disc route does, before it draws anything. The
// two depth orders are compared on the projection too.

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
#include "render/ViewerState.h"

namespace {

using namespace vantrel;

__extension__ typedef unsigned __int128 TUInt128;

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

// The model's loops are left out of the coverage the fuzzer steers by: they
// would cost most of its time and say nothing about the painter's branches.
#if defined(__clang__)
#define VANTREL_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VANTREL_NO_COVERAGE
#endif

// Whether pixel (x, y) of a w x h box belongs to its ellipse: its centre lies
// inside, (2x+1-w)^2 h^2 + (2y+1-h)^2 w^2 <= w^2 h^2; the middle rows and the
// middle pixels of every row always do.
VANTREL_NO_COVERAGE bool InEllipse(std::int64_t w, std::int64_t h, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= w || y >= h) return false;
  const std::int64_t dx = 2 * x + 1 - w, dy = 2 * y + 1 - h;
  if (dx >= -1 && dx <= 1) return true;
  if (dy >= -1 && dy <= 1) return true;
  const auto adx = static_cast<TUInt128>(dx < 0 ? -dx : dx), ady = static_cast<TUInt128>(dy < 0 ? -dy : dy);
  const auto uw = static_cast<TUInt128>(w), uh = static_cast<TUInt128>(h);
  return adx * adx * uh * uh + ady * ady * uw * uw <= uw * uw * uh * uh;
}

// A channel of the tint at depth index d: 255 moved towards c by d / 61.
std::uint32_t Tint(std::int32_t c, std::int32_t d) {
  const float t = static_cast<float>(static_cast<long double>(d) / 61.0L);
  return static_cast<std::uint32_t>(std::floor(255.0L + (static_cast<long double>(c) - 255.0L) * t)) & 0xFFu;
}

// Fills the discs of the atoms in order into model, a w x h drawing.
VANTREL_NO_COVERAGE void FillDiscs(const std::vector<std::int32_t>& order, const std::vector<std::int32_t>& projected,
                                   std::int64_t side, const std::vector<TPixel>& fills, std::int32_t w, std::int32_t h,
                                   std::vector<TPixel>& model);

// The fill of an atom of colour c at depth index d with a fresh disc
// template: white at d = 0 or when ShadeCount leaves the ramp unwritten.
TPixel ModelFill(TAtomColor c, std::int32_t d, std::int32_t shadeCount) {
  if (shadeCount < 1 || d < 1) return kWhitePixel;
  return 0xFF000000u | (Tint(c.R, d) << 16) | (Tint(c.G, d) << 8) | Tint(c.B, d);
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
  std::vector<std::int32_t> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return projected[3 * static_cast<std::size_t>(a) + 2] < projected[3 * static_cast<std::size_t>(b) + 2];
  });
  const std::int64_t side = viewer.Settings.AtomSize;
  const std::int32_t shadeCount = viewer.Settings.ShadeCount;
  std::vector<TPixel> model(static_cast<std::size_t>(surfaceW) * static_cast<std::size_t>(surfaceH), kWhitePixel);
  std::vector<TPixel> fills(static_cast<std::size_t>(count));
  for (std::int32_t k = 0; k < count; ++k) {
    fills[static_cast<std::size_t>(k)] = ModelFill(viewer.Atoms.AtomColors[static_cast<std::size_t>(k)],
                                                   std::clamp(projected[3 * static_cast<std::size_t>(k) + 2], 0, 15),
                                                   shadeCount);
  }
  FillDiscs(order, projected, side, fills, surfaceW, surfaceH, model);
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

namespace {

void FillDiscs(const std::vector<std::int32_t>& order, const std::vector<std::int32_t>& projected, std::int64_t side,
               const std::vector<TPixel>& fills, std::int32_t w, std::int32_t h, std::vector<TPixel>& model) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  for (const std::int32_t k : order) {
    const std::int32_t* p = &projected[3 * static_cast<std::size_t>(k)];
    const std::int32_t d = std::clamp(p[2], 0, 15);
    const std::int64_t offset = (side + (side & 1) + d) / 2;
    const std::int64_t left = p[0] - offset, top = p[1] - offset;
    // A box beyond 32-bit coordinates is not drawn.
    if (side < 1 || left < kMin || top < kMin || left + side > kMax || top + side > kMax) continue;
    for (std::int64_t y = std::max<std::int64_t>(top, 0); y < std::min<std::int64_t>(top + side, h); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(left, 0); x < std::min<std::int64_t>(left + side, w); ++x) {
        const std::int64_t bx = x - left, by = y - top;
        if (!InEllipse(side, side, bx, by)) continue;
        const bool inner = InEllipse(side, side, bx - 1, by) && InEllipse(side, side, bx + 1, by) &&
                           InEllipse(side, side, bx, by - 1) && InEllipse(side, side, bx, by + 1);
        model[static_cast<std::size_t>(y * w + x)] = inner ? fills[static_cast<std::size_t>(k)] : kBlackPixel;
      }
    }
  }
}

}  // namespace
