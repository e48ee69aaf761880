#pragma once
// Draws a scene: builds ViewMatrix from the bounds, the model matrix, the zoom
// and the viewer's outer size, projects every atom, orders the atoms by depth
// (ascending, file order among equals) and draws each as DrawAtom does, far
// ones first. Paints over the surface; never erases it. Errors are raised as
// TError.
//
// What a step reads comes in as const; what it changes is named in its
// arguments: the projection (ViewMatrix, ProjectedCoords, ProjectionValid and
// the buffers kept for the next redraw), the shading state and the target's
// pixels. Separate projections, shading states and targets may be drawn on
// different threads at once.

#include <cstdint>

#include "core/FloatChecks.h"
#include "geometry/AffineMatrix.h"
#include "molecule/AtomStore.h"
#include "render/AtomCells.h"
#include "render/DrawingSurface.h"
#include "render/PaintState.h"
#include "render/RasterSurface.h"

namespace vantrel {

class TParallel;  // core/Parallel.h

// A contiguous run of a store's atoms, read where they lie: a whole molecule,
// or one frame of a trajectory.
struct TAtomView {
  const float* Coords = nullptr;       // x, y, z of atom i at 3i .. 3i+2
  const TAtomColor* Colors = nullptr;  // colour of atom i at i
  std::int32_t Count = 0;
};

// Every atom the store holds: AtomCount, or fewer where its arrays hold fewer.
TAtomView AllAtoms(const TAtomStore& store);
// Atoms first .. first + count - 1, cut to those AllAtoms holds.
TAtomView AtomRange(const TAtomStore& store, std::int64_t first, std::int64_t count);

// What a redraw reads.
struct TScene {
  TAtomView Atoms;
  TBounds Bounds;  // their middle is put at the view's centre
  TAffineMatrix ModelMatrix;
  float ZoomFactor = 0;
  std::int32_t AtomSize = 0;
  std::int32_t ShadeCount = 0;
  // The atoms grouped by where they lie, when the owner keeps them: the
  // raster route then passes over hidden groups whole. Used only when built
  // from these very atoms; the picture is the same without them.
  const TAtomCells* Cells = nullptr;
};

// Where a redraw paints, and by which route; the caller picks.
class TSceneTarget {
 public:
  // Disc by disc, back to front through the surface's ellipse calls: the
  // definition, and the route of every surface that is not a raster.
  TSceneTarget(TDrawingSurface& surface) : surface_(&surface) {}
  // A raster names its route: FrontToBack, or DiscByDisc to check against.
  TSceneTarget(TRasterSurface&) = delete;

  static TSceneTarget DiscByDisc(TDrawingSurface& surface) { return TSceneTarget(surface); }
  // Nearest first straight into the raster's pixels, on parallel's threads
  // (one thread for a small scene): the same pixels and state as DiscByDisc,
  // byte for byte, at any number of threads. bandRows above 0 asks for bands
  // of that many rows (a power of two from 8 up) and threads even for a small
  // scene, so tests can place band edges; 0 lets the painter choose.
  static TSceneTarget FrontToBack(TRasterSurface& raster, const TParallel& parallel, std::int32_t bandRows = 0) {
    TSceneTarget target(static_cast<TDrawingSurface&>(raster));
    target.raster_ = &raster;
    target.parallel_ = &parallel;
    target.bandRows_ = bandRows;
    return target;
  }

  void Clear() const { surface_->Clear(); }  // the whole surface white

 private:
  friend void DrawAtomsByDepth(const TScene& scene, TProjection& projection, TShadeState& shade,
                               TSceneTarget target);
  TDrawingSurface* surface_;
  TRasterSurface* raster_ = nullptr;
  const TParallel* parallel_ = nullptr;
  std::int32_t bandRows_ = 0;
};

// Rebuilds projection.ViewMatrix, marks the projection stale and draws. A
// Width of 0 has no depth scale: the depth factor is 0 (every atom at depth
// 8), ViewMatrix is completed, and nothing is drawn or raised.
void RenderScene(const TScene& scene, TViewSize size, TProjection& projection, TShadeState& shade,
                 TSceneTarget target);
// RenderScene's first part: ViewMatrix rebuilt, the projection marked stale,
// nothing drawn. ProjectAtoms then gives the positions RenderScene draws at.
void BuildViewMatrix(const TScene& scene, TViewSize size, TProjection& projection);
// The same, a failure recorded in steps instead of raised (core/FloatChecks.h);
// the projection then holds what the steps before it left.
void BuildViewMatrix(const TScene& scene, TViewSize size, TProjection& projection, TFloatSteps& steps);

// Fills ProjectedCoords through ViewMatrix, in slices on parallel's threads
// when given, unless the projection is valid already or there are no atoms.
void ProjectAtoms(const TAtomView& atoms, TProjection& projection);
void ProjectAtoms(const TAtomView& atoms, TProjection& projection, const TParallel& parallel);

// Projects, sorts and draws; nothing without atoms.
void DrawAtomsByDepth(const TScene& scene, TProjection& projection, TShadeState& shade, TSceneTarget target);

}  // namespace vantrel
