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
  std::vector<std::int32_t> ProjectedCoords;  // screen x, screen y, depth per atom
  bool ProjectionValid = false;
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
