#pragma once
// All state of the viewer's logic, held once. The program creates one TViewer;
// a test builds a fresh one. Window properties (the viewer's outer size) are
// passed in as TViewSize by the caller.

#include <cstdint>

#include "core/DecimalSeparator.h"
#include "geometry/AffineMatrix.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"
#include "render/AtomCells.h"
#include "render/PaintState.h"
#include "render/ScenePainter.h"

namespace vantrel {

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
  // The atoms on show grouped by where they lie, built by the load; the
  // redraws of the window pass over hidden groups whole.
  TAtomCells Cells;
};

// The viewer's whole molecule, as its settings, orientation and zoom show it.
inline TScene SceneOf(const TViewer& viewer) {
  TScene scene;
  scene.Atoms = AllAtoms(viewer.Atoms);
  scene.Bounds = viewer.Atoms.Bounds;
  scene.ModelMatrix = viewer.ModelMatrix;
  scene.ZoomFactor = viewer.Zoom.ZoomFactor;
  scene.AtomSize = viewer.Settings.AtomSize;
  scene.ShadeCount = viewer.Settings.ShadeCount;
  scene.Cells = &viewer.Cells;
  return scene;
}

}  // namespace vantrel
