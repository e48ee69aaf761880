#include "render/ScenePainter.h"

#include <algorithm>
#include <cstddef>

#include "core/FloatChecks.h"
#include "render/AtomShading.h"
#include "render/CellPainter.h"
#include "render/DepthSort.h"
#include "render/FrontToBackPainter.h"
#include "render/ParallelPieces.h"

namespace vantrel {
namespace {

// Atoms per slice of the projection when threads share it.
constexpr std::size_t kProjectionSlice = std::size_t{1} << 13;
// Below this many atoms one thread draws faster than several sharing the
// work. Filling the drawing costs more than sharing it out from a hundred
// atoms on (bench_render's RenderScene/small).
constexpr std::int32_t kMinAtomsForThreads = 64;

void Project(const TAtomView& atoms, TProjection& projection, const TParallel* parallel) {
  // Coordinates still marked valid are reused without looking at the atoms, so a caller that
  // passes a different set must clear the flag first.
  if (projection.ProjectionValid || atoms.Count <= 0) return;
  const auto n = static_cast<std::size_t>(atoms.Count);
  GrowUnwritten(projection.ProjectedCoords, 3 * n);
  const TAffineMatrix& view = projection.ViewMatrix;
  std::int32_t* projected = projection.ProjectedCoords.data();
  // Each point's integers depend on that point alone, so slices give the
  // same integers as one pass.
  const std::size_t slices = UsesThreads(parallel) ? (n + kProjectionSlice - 1) / kProjectionSlice : 1;
  ForEachPiece(parallel, slices, [&](std::size_t s) {
    const TPiece piece = PieceOf(n, slices, s);
    view.TransformPoints(atoms.Coords + 3 * piece.First, projected + 3 * piece.First,
                         static_cast<std::int32_t>(piece.Last - piece.First));
  });
  // Set last, so an exception while projecting leaves the coordinates marked stale.
  projection.ProjectionValid = true;
}

void DrawInOrder(const TScene& scene, const TProjection& projection, TShadeState& shade, TDrawingSurface& surface,
                 const std::vector<std::int32_t>& order) {
  const std::int32_t* p = projection.ProjectedCoords.data();
  for (const std::int32_t e : order) {
    // An order entry is the offset of an atom's x in the coordinate array, not the atom's number:
    // entry 6 means atom 2, with its coordinates at 6, 7 and 8.
    const auto k = static_cast<std::size_t>(e / 3);
    DrawAtom(shade, surface, p[e], p[e + 1], DepthIndexOf(p[e + 2]), scene.Atoms.Colors[k], scene.ShadeCount,
             scene.AtomSize);
  }
}

}  // namespace

TAtomView AllAtoms(const TAtomStore& store) {
  // The count is limited to atoms with all three coordinates and a colour, whatever AtomCount
  // says; a negative AtomCount gives an empty view.
  const std::size_t held = std::min(store.AtomCoords.size() / 3, store.AtomColors.size());
  TAtomView view;
  view.Coords = store.AtomCoords.empty() ? nullptr : store.AtomCoords.data();
  view.Colors = store.AtomColors.empty() ? nullptr : store.AtomColors.data();
  view.Count = static_cast<std::int32_t>(std::min(held, static_cast<std::size_t>(std::max(store.AtomCount, 0))));
  return view;
}

TAtomView AtomRange(const TAtomStore& store, std::int64_t first, std::int64_t count) {
  const TAtomView all = AllAtoms(store);
  const std::int64_t from = std::clamp<std::int64_t>(first, 0, all.Count);
  // Clamping count before adding it keeps the sum from overflowing. Of 10 atoms, first 8 and count
  // 5 give atoms 8 and 9; a negative first starts at 0 without shortening count.
  const std::int64_t to = from + std::clamp<std::int64_t>(count, 0, all.Count - from);
  TAtomView view;
  if (to > from) {
    view.Coords = all.Coords + 3 * from;
    view.Colors = all.Colors + from;
    view.Count = static_cast<std::int32_t>(to - from);
  }
  return view;
}

void RenderScene(const TScene& scene, TViewSize size, TProjection& projection, TShadeState& shade,
                 TSceneTarget target) {
  BuildViewMatrix(scene, size, projection);
  // At width 0 the matrix is still rebuilt and the old projection dropped, but nothing is drawn.
  if (size.Width == 0) return;
  DrawAtomsByDepth(scene, projection, shade, target);
}

void BuildViewMatrix(const TScene& scene, TViewSize size, TProjection& projection) {
  TFloatSteps steps;
  BuildViewMatrix(scene, size, projection, steps);
  steps.Raise();
}

void BuildViewMatrix(const TScene& scene, TViewSize size, TProjection& projection, TFloatSteps& steps) {
  TAffineMatrix& view = projection.ViewMatrix;
  const TBounds& b = scene.Bounds;
  view.Identity();
  const float cx = steps.Single(-(static_cast<long double>(b.XMin) + b.XMax) / 2);
  const float cy = steps.Single(-(static_cast<long double>(b.YMin) + b.YMax) / 2);
  const float cz = steps.Single(-(static_cast<long double>(b.ZMin) + b.ZMax) / 2);
  if (steps.Failed()) return;
  view.Translate(cx, cy, cz, steps);
  view.Compose(scene.ModelMatrix, steps);
  const float zoom = scene.ZoomFactor;
  // A window of width 0 shows nothing; it gets no depth scale rather than an error.
  const long double depthSpan = static_cast<long double>(kDepthLevels) * zoom;
  const float depthScale = size.Width == 0 ? 0.0f : steps.Single(steps.Divide(depthSpan, size.Width));
  view.Scale(zoom, -zoom, depthScale, steps);
  // The molecule's centre at the middle depth level.
  view.Translate(steps.Single(size.Width / 2.0L), steps.Single(size.Height / 2.0L),
                 static_cast<float>(kDepthLevels / 2), steps);
  if (steps.Failed()) return;
  projection.ProjectionValid = false;
}

void ProjectAtoms(const TAtomView& atoms, TProjection& projection) { Project(atoms, projection, nullptr); }

void ProjectAtoms(const TAtomView& atoms, TProjection& projection, const TParallel& parallel) {
  Project(atoms, projection, &parallel);
}

void DrawAtomsByDepth(const TScene& scene, TProjection& projection, TShadeState& shade, TSceneTarget target) {
  const TAtomView& atoms = scene.Atoms;
  if (atoms.Coords == nullptr || atoms.Count <= 0) return;
  if (target.raster_ == nullptr) {
    Project(atoms, projection, nullptr);
    DrawInOrder(scene, projection, shade, *target.surface_,
                BubbleSortOrder(projection.ProjectedCoords.data(), atoms.Count));
    return;
  }
  // Bands asked for by rows are shared out even in a small scene.
  const TParallel* threads =
      target.bandRows_ > 0 || atoms.Count >= kMinAtomsForThreads ? target.parallel_ : nullptr;
  // The cells project what they open from their own copy, and the whole
  // projection is made beside the painting: only for a projection made now.
  if (!projection.ProjectionValid && scene.Cells != nullptr && scene.Cells->BuiltFrom(atoms.Coords, atoms.Count) &&
      CellsCanPaint(scene.AtomSize, projection.ViewMatrix, *target.raster_)) {
    GrowUnwritten(projection.ProjectedCoords, 3 * static_cast<std::size_t>(atoms.Count));
    const TDiscsToPaint discs{nullptr, atoms.Colors, atoms.Count, scene.AtomSize, scene.ShadeCount};
    PaintFrontToBackByCells(discs, atoms.Coords, projection.ProjectedCoords.data(), *scene.Cells, projection.ViewMatrix, shade, *target.raster_, threads,
                            target.bandRows_, projection.Buffers);
    projection.ProjectionValid = true;
    return;
  }
  Project(atoms, projection, threads);
  const TDiscsToPaint discs{projection.ProjectedCoords.data(), atoms.Colors, atoms.Count, scene.AtomSize,
                            scene.ShadeCount};
  PaintFrontToBack(discs, shade, *target.raster_, threads, target.bandRows_, projection.Buffers);
}

}  // namespace vantrel
