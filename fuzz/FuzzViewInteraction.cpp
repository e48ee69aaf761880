// Random mouse and scroll-bar input on a loaded molecule, through the drag
// tracker into the view handlers, with any zoom step, zoom state, disc size
// and window size. Every handler either completes or raises TError; after
// each one no infinity or NaN may have reached the zoom state or the
// transforms, which every later redraw would take up.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/Parallel.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzViewer.h"
#include "render/AtomShading.h"
#include "render/RasterSurface.h"
#include "view/DragTracker.h"
#include "view/ViewInteraction.h"

namespace {

using namespace vantrel;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "view handlers: %s\n", what);
  std::abort();
}

// Covers the stored coefficients of the matrix and stops at the first infinity or NaN.
bool Finite(const TAffineMatrix& m) {
  for (const auto& row : m.m) {
    for (const float v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// Aborts through Broken, so the fuzzer records the input as a crash instead of carrying on with a
// bad state.
void CheckState(const TViewer& v) {
  if (!std::isfinite(v.Zoom.ZoomFactor) || !std::isfinite(v.Zoom.ZoomRatio) || !std::isfinite(v.Zoom.BaseZoomFactor)) {
    Broken("a zoom value is not finite");
  }
  if (!Finite(v.ModelMatrix) || !Finite(v.DragMatrix)) Broken("a transform holds a value that is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput in(data, size);
  static TViewer viewer;
  ResetViewerKeepingStore(viewer);

  viewer.Settings.ZoomStep = in.FiniteFloat(0.3f);
  // The offsets let zero and negative settings through: disc sizes run from -4 to 75 and shade
  // counts from -2 to 21.
  viewer.Settings.AtomSize = static_cast<std::int32_t>(in.Byte() % 80) - 4;
  viewer.Settings.ShadeCount = static_cast<std::int32_t>(in.Byte() % 24) - 2;
  viewer.Zoom.ZoomFactor = in.FiniteFloat(10.0f);
  viewer.Zoom.BaseZoomFactor = (in.Byte() & 1) != 0 ? viewer.Zoom.ZoomFactor : in.FiniteFloat(10.0f);
  viewer.Zoom.ZoomRatio = (in.Byte() & 1) != 0 ? 1.0f : in.FiniteFloat(1.0f);
  // Sizes are multiples of 4 from -8 to 1012; a byte of 2 gives 0, so empty and negative windows
  // reach the handlers too.
  const TViewSize view{static_cast<std::int32_t>(in.Byte()) * 4 - 8, static_cast<std::int32_t>(in.Byte()) * 4 - 8};
  // SetUnitDiagonal writes just the three diagonal coefficients, so both matrices rely on the
  // reset above for the rest.
  viewer.ModelMatrix.SetUnitDiagonal();
  viewer.DragMatrix.SetUnitDiagonal();
  viewer.ModelMatrix.RotateX(20.0f);
  viewer.ModelMatrix.RotateY(20.0f);
  const int atoms = 1 + in.Byte() % 12;
  for (int i = 0; i < atoms; ++i) {
    // Separate declarations fix the order in which the bytes are read; as arguments of one call
    // their order would be unspecified.
    const float x = in.FiniteFloat(0), y = in.FiniteFloat(0), z = in.FiniteFloat(0);
    AddAtom(viewer.Atoms, "C", x, y, z);
  }
  ComputeBounds(viewer.Atoms);
  // Checked before the first event, so that a later failure can be put down to a handler.
  CheckState(viewer);

  TRasterSurface surface(32, 24);
  TInteractionState interaction;
  static const TParallel oneThread(1);
  const TRedraw redraw = [&] { RedrawScene(viewer, view, TSceneTarget::FrontToBack(surface, oneThread)); };
  // Only TError counts as an orderly failure; another exception escapes and ends the run. The
  // check follows the catch, so a handler that throws halfway must also leave finite values.
  auto guarded = [&](auto&& handler) {
    try {
      handler();
    } catch (const TError&) {
    }
    CheckState(viewer);
  };
  TDragSink sink;
  sink.DragOver = [&](std::int32_t x, std::int32_t y, TDragState s) {
    guarded([&] {
      TurnByDrag(viewer.ModelMatrix, viewer.DragMatrix, interaction, viewer.Zoom.ZoomRatio, view, x, y, s, redraw);
    });
  };
  sink.DragDrop = [&](std::int32_t x, std::int32_t y) {
    guarded([&] { ZoomInByDrop(viewer.Zoom, interaction, viewer.Settings.ZoomStep, x, y, redraw); });
  };
  sink.MouseUp = [&](TMouseButton b, std::int32_t x, std::int32_t y) {
    guarded([&] { ZoomOutByRelease(viewer.Zoom, interaction, viewer.Settings.ZoomStep, b, x, y, redraw); });
  };
  TDragTracker tracker(sink);

  // Stops at 64 events or when the bytes run out; an event cut short reads zeros for what is left.
  for (int events = 0; !in.Empty() && events < 64; ++events) {
    const std::uint8_t op = in.Byte();
    // The fields of op overlap: 138 gives case 0 (138 % 6), button 2 (17 % 3) and over true (bit 7
    // set).
    const auto button = static_cast<TMouseButton>((op >> 3) % 3);
    const bool over = (op & 0x80) != 0;
    switch (op % 6) {
      case 0: {
        const std::int32_t x = in.Coordinate(), y = in.Coordinate();
        tracker.ButtonPressed(button, x, y, over);
        break;
      }
      case 1: {
        const std::int32_t x = in.Coordinate(), y = in.Coordinate();
        tracker.ButtonReleased(button, x, y, over);
        break;
      }
      case 2: {
        const std::int32_t x = in.Coordinate(), y = in.Coordinate();
        tracker.PointerMoved(x, y, over);
        break;
      }
      case 3:
        tracker.CtrlChanged();
        break;
      case 4: {
        // Positions run from 0 to 5000. Panning bypasses the tracker, so it needs its own guarded
        // call.
        const auto position = static_cast<std::int32_t>(in.U32() % 5001);
        guarded([&] { PanHorizontally(viewer.ModelMatrix, interaction, position, redraw); });
        break;
      }
      default: {
        const auto position = static_cast<std::int32_t>(in.U32() % 5001);
        guarded([&] { PanVertically(viewer.ModelMatrix, interaction, position, redraw); });
        break;
      }
    }
  }
  return 0;
}
