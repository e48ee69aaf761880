#pragma once
// All state of the viewer's logic, held once. The program creates one TViewer;
// a test builds a fresh one. Window properties (the viewer's outer size) are
// passed in as TViewSize by the caller.

#include <array>
#include <cstdint>
#include <vector>

#include "core/DecimalSeparator.h"
#include "geometry/AffineMatrix.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"
#include "render/PaintBuffers.h"

namespace vantrel {

// Outer size of the viewer window, frame and caption included.
struct TViewSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

struct TZoomState {
  float ZoomFactor = 0;      // pixels per model unit
  float BaseZoomFactor = 0;  // set by the last successful load
  float ZoomRatio = 0;       // ZoomFactor / BaseZoomFactor at the last mouse-up or drop
};

// The settings window's values; 0 until "OK" assigns them.
struct TSettings {
  float ScaleFactor = 0;
  float ZoomStep = 0;
  std::int32_t AtomSize = 0;
  std::int32_t ShadeCount = 0;
  std::int32_t MaxScroll = 0;
};

struct TProjection {
  TAffineMatrix ViewMatrix;
  // Screen x, screen y and depth of atom k at 3k .. 3k+2. Grows to three
  // entries per atom of the largest scene projected and never shrinks; it is
  // not zero-filled, and entries past the current atoms are stale.
  TBuffer<std::int32_t> ProjectedCoords;
  bool ProjectionValid = false;
  TPaintBuffers Buffers;
};

struct TShadeState {
  std::int32_t ShadeDepth = 0;
  bool RampCreated = false;
  std::array<std::uint8_t, 256> RampR{}, RampG{}, RampB{};
  // The atom being drawn.
  TAtomColor CurrentColor;
  std::int32_t CurrentShadeCount = 0;
  std::int32_t CurrentAtomSize = 0;
};

struct TViewer {
  TNumberFormat Format;
  TSettings Settings;
  TZoomState Zoom;
  TAffineMatrix ModelMatrix;
  TAffineMatrix DragMatrix;
  TAtomStore Atoms;
  TXyzReaderState Reader;
  TProjection Projection;
  TShadeState Shade;
};

}  // namespace vantrel
