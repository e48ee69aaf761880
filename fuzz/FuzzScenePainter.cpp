// Draws small fuzzed scenes (any coordinates, zoom, disc size, shade count,
// turn and pan, view and surface size) twice: on the software raster, which
// takes the painter's nearest-first route, and on a surface that only offers
// the plain ellipse calls, which gets every disc back to front. Both must end
// the same way (the same error or none) with the same pixels and the same
// state left behind. The two depth orders are compared on the projection too.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "core/Error.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzViewer.h"
#include "render/AtomShading.h"
#include "render/PlainRouteSurface.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "render/ViewerState.h"

namespace {

using namespace vantrel;

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "scene painter routes differ: %s\n", what);
  std::abort();
}

std::int32_t SmallOrWild(TFuzzInput& in, std::int32_t smallRange) {
  const std::uint8_t tag = in.Byte();
  if (tag < 200) return static_cast<std::int32_t>(in.Byte()) % smallRange;
  if (tag < 230) return -static_cast<std::int32_t>(in.Byte());
  return static_cast<std::int32_t>(in.U32());
}

std::optional<std::string> Render(TViewer& viewer, TViewSize size, TDrawingSurface& surface) {
  try {
    RenderScene(viewer, size, surface);
  } catch (const TError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

bool SameShade(const TShadeState& a, const TShadeState& b) {
  return a.ShadeDepth == b.ShadeDepth && a.RampCreated == b.RampCreated && a.RampR == b.RampR &&
         a.RampG == b.RampG && a.RampB == b.RampB && a.CurrentColor == b.CurrentColor &&
         a.CurrentShadeCount == b.CurrentShadeCount && a.CurrentAtomSize == b.CurrentAtomSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput in(data, size);
  static constexpr const char* kNames[] = {"C", "H", "O", "N", "Fe", "Cl", "Xx", ""};

  static TViewer viewer;
  static TViewer plainViewer;
  ResetViewerKeepingStore(viewer);

  const std::int32_t surfaceW = 1 + in.Byte() % 48;
  const std::int32_t surfaceH = 1 + in.Byte() % 48;
  const TViewSize view{SmallOrWild(in, 120), SmallOrWild(in, 120)};
  viewer.Settings.AtomSize = SmallOrWild(in, 40);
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

  plainViewer.Settings = viewer.Settings;
  plainViewer.Zoom = viewer.Zoom;
  plainViewer.ModelMatrix = viewer.ModelMatrix;
  plainViewer.Projection = viewer.Projection;
  plainViewer.Shade = viewer.Shade;
  plainViewer.Atoms.AtomCount = 0;
  for (std::int32_t i = 0; i < viewer.Atoms.AtomCount; ++i) {
    const auto at = 3 * static_cast<std::size_t>(i);
    const float* c = &viewer.Atoms.AtomCoords[at];
    AddAtom(plainViewer.Atoms, "C", c[0], c[1], c[2]);
    plainViewer.Atoms.AtomColors[static_cast<std::size_t>(i)] = viewer.Atoms.AtomColors[static_cast<std::size_t>(i)];
  }
  plainViewer.Atoms.Bounds = viewer.Atoms.Bounds;
  TRasterSurface raster(surfaceW, surfaceH);
  TRasterSurface plainRaster(surfaceW, surfaceH);
  TPlainRouteSurface plain(plainRaster);
  const std::optional<std::string> rasterError = Render(viewer, view, raster);
  const std::optional<std::string> plainError = Render(plainViewer, view, plain);

  if (rasterError != plainError) Mismatch("one route failed where the other did not, or with another message");
  if (std::memcmp(raster.Pixels(), plainRaster.Pixels(),
                  sizeof(TPixel) * static_cast<std::size_t>(surfaceW) * static_cast<std::size_t>(surfaceH)) != 0) {
    Mismatch("pixels");
  }
  if (viewer.Projection.ProjectionValid != plainViewer.Projection.ProjectionValid ||
      viewer.Projection.ProjectedCoords != plainViewer.Projection.ProjectedCoords ||
      !(viewer.Projection.ViewMatrix == plainViewer.Projection.ViewMatrix)) {
    Mismatch("projection state");
  }
  if (!SameShade(viewer.Shade, plainViewer.Shade)) Mismatch("shading state");
  if (raster.FillPixel() != plainRaster.FillPixel()) Mismatch("fill colour left behind");

  const auto& projected = viewer.Projection.ProjectedCoords;
  const std::int32_t count = viewer.Atoms.AtomCount;
  if (viewer.Projection.ProjectionValid && projected.size() >= 3 * static_cast<std::size_t>(count) &&
      BubbleSortOrder(projected.data(), count) != DepthOrder(projected.data(), count)) {
    Mismatch("depth orders");
  }
  return 0;
}
