// One step of a rotating drag on a generated molecule, against the redraw it
// contains, on one thread and on all. Every pointer movement during a drag
// runs a whole step, so the step's own work (the turn, the compose, the
// clear) should add at most half a millisecond to the redraw.
//
// Both sides turn the molecule back and forth by the same small angle, so the
// depth order changes at every iteration as it does under the mouse.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "XyzGenerator.h"
#include "core/Parallel.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "view/Defaults.h"
#include "view/LoadSequence.h"
#include "view/ViewInteraction.h"

namespace {

using namespace vantrel;

constexpr TViewSize kViewerSize{900, 680};  // the default outer size

// The default settings, a generated box loaded as the viewer loads a file, on
// a surface the size of the default drawing.
struct TDragScene {
  explicit TDragScene(std::int32_t atoms)
      : Atoms(atoms),
        Surface(kViewerSize.Width - kDrawingMarginWidth, kViewerSize.Height - kDrawingMarginHeight) {
    Viewer.Settings = {1.2f, 0.3f, 65, 5, 2000};
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vantrel-drag-bench-" + std::to_string(::getpid()) + ".xyz"))
                                 .string();
    WriteXyzFile(path, atoms);
    Viewer.Reader.XyzFileName = path;
    const TParallel parallel;
    LoadXyzFile(Viewer, kViewerSize, TSceneTarget::FrontToBack(Surface, parallel), parallel);
    std::filesystem::remove(path);
  }
  std::int32_t Atoms;
  TViewer Viewer;
  TInteractionState Interaction;
  TRasterSurface Surface;
};

TDragScene& Scene(std::int64_t atoms) {
  static std::unique_ptr<TDragScene> scene;
  if (!scene || scene->Atoms != atoms) {
    scene.reset();
    scene = std::make_unique<TDragScene>(static_cast<std::int32_t>(atoms));
  }
  return *scene;
}

int ThreadsOf(std::int64_t arg) { return arg == 0 ? ThreadsFromEnvironment() : static_cast<int>(arg); }

// Args: atoms, threads (0: every core).
void BM_DragStep(benchmark::State& state) {
  TDragScene& scene = Scene(state.range(0));
  const TParallel parallel(ThreadsOf(state.range(1)));
  const TRedraw redraw = [&] { RedrawScene(scene.Viewer, kViewerSize, TSceneTarget::FrontToBack(scene.Surface, parallel)); };
  const TAffineMatrix start = scene.Viewer.ModelMatrix;
  // Anchored at the pointer, so the steps turn about the loaded view, not
  // from the top-left corner.
  scene.Interaction = {450, 240, 0, 0};
  std::int32_t x = 450;
  for (auto _ : state) {
    x = x == 450 ? 451 : 450;  // one pixel right, one back
    TurnByDrag(scene.Viewer.ModelMatrix, scene.Viewer.DragMatrix, scene.Interaction, scene.Viewer.Zoom.ZoomRatio,
               kViewerSize, x, 240, TDragState::Move, redraw);
    benchmark::DoNotOptimize(scene.Surface.Pixels());
  }
  scene.Viewer.ModelMatrix = start;
  state.counters["threads"] = parallel.Threads();
}

// The redraw alone, turning between the same two orientations; with the clear
// first when kClear, as every handler's redraw does.
template <bool kClear>
void RenderTurning(benchmark::State& state) {
  TDragScene& scene = Scene(state.range(0));
  const TParallel parallel(ThreadsOf(state.range(1)));
  const TAffineMatrix start = scene.Viewer.ModelMatrix;
  TAffineMatrix turned = start;
  TAffineMatrix step;
  step.Identity();
  step.RotateY(360.0f / static_cast<float>(kViewerSize.Height));
  turned.Compose(step);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    scene.Viewer.ModelMatrix = flip ? turned : start;
    if constexpr (kClear) scene.Surface.Clear();
    RenderScene(vantrel::SceneOf(scene.Viewer), kViewerSize, scene.Viewer.Projection, scene.Viewer.Shade,
                TSceneTarget::FrontToBack(scene.Surface, parallel));
    benchmark::DoNotOptimize(scene.Surface.Pixels());
  }
  scene.Viewer.ModelMatrix = start;
  state.counters["threads"] = parallel.Threads();
}

void BM_RenderScene(benchmark::State& state) { RenderTurning<false>(state); }
void BM_ClearAndRenderScene(benchmark::State& state) { RenderTurning<true>(state); }

// The step's own work without atoms to draw: the turn, the compose, the clear
// and the view rebuild. The difference of the figures above is this plus noise.
void BM_DragStepNoAtoms(benchmark::State& state) {
  TViewer viewer;
  viewer.Settings = {1.2f, 0.3f, 65, 5, 2000};
  viewer.Zoom.ZoomFactor = 10;
  viewer.ModelMatrix.SetUnitDiagonal();
  TInteractionState interaction{450, 240, 0, 0};
  TRasterSurface surface(kViewerSize.Width - kDrawingMarginWidth, kViewerSize.Height - kDrawingMarginHeight);
  const TParallel parallel(1);
  const TRedraw redraw = [&] { RedrawScene(viewer, kViewerSize, TSceneTarget::FrontToBack(surface, parallel)); };
  std::int32_t x = 450;
  for (auto _ : state) {
    x = x == 450 ? 451 : 450;
    TurnByDrag(viewer.ModelMatrix, viewer.DragMatrix, interaction, viewer.Zoom.ZoomRatio, kViewerSize, x, 240,
               TDragState::Move, redraw);
    benchmark::DoNotOptimize(surface.Pixels());
  }
}

void BM_ClearSurface(benchmark::State& state) {
  TRasterSurface surface(kViewerSize.Width - kDrawingMarginWidth, kViewerSize.Height - kDrawingMarginHeight);
  for (auto _ : state) {
    surface.Clear();
    benchmark::DoNotOptimize(surface.Pixels());
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"atoms", "threads"});
  for (const std::int64_t atoms : {100'000, 1'000'000}) {
    for (const std::int64_t threads : {1, 0}) b->Args({atoms, threads});
  }
}

}  // namespace

BENCHMARK(BM_RenderScene)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearAndRenderScene)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragStep)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragStepNoAtoms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearSurface)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("goal: BM_DragStep at most 0.5 ms above BM_RenderScene (BM_DragStepNoAtoms: the step's own part)\n");
  return 0;
}
