#pragma once
// A molecule with what the painter reads and what it keeps between redraws,
// for tests of the painter that need no viewer.

#include <cstdint>

#include "geometry/AffineMatrix.h"
#include "molecule/AtomStore.h"
#include "render/AtomCells.h"
#include "render/PaintState.h"
#include "render/ScenePainter.h"

namespace vantrel {

struct TPaintedMolecule {
  struct {
    std::int32_t AtomSize = 0;
    std::int32_t ShadeCount = 0;
  } Settings;
  float ZoomFactor = 0;  // pixels per model unit
  TAffineMatrix ModelMatrix;
  TAtomStore Atoms;
  TProjection Projection;
  TShadeState Shade;
  TAtomCells Cells;  // drawn by when built from Atoms
};

inline TScene SceneOf(const TPaintedMolecule& m) {
  TScene scene;
  scene.Atoms = AllAtoms(m.Atoms);
  scene.Bounds = m.Atoms.Bounds;
  scene.ModelMatrix = m.ModelMatrix;
  scene.ZoomFactor = m.ZoomFactor;
  scene.AtomSize = m.Settings.AtomSize;
  scene.ShadeCount = m.Settings.ShadeCount;
  scene.Cells = &m.Cells;
  return scene;
}

}  // namespace vantrel
