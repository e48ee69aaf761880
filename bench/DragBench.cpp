// One step of a rotating drag on a 100,000-atom box, against the redraw it
// contains. Every pointer movement during a drag runs a whole step, so the
// step's own work (the turn, the compose, the clear) should add at most half a
// millisecond to the redraw.
//
// Both sides turn the molecule back and forth by the same small angle, so the
// depth order changes at every iteration as it does under the mouse.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "XyzGenerator.h"
#include "render/LoadSequence.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "ui/ViewInteraction.h"

namespace {

using namespace vantrel;

constexpr TViewSize kViewerSize{900, 680};  // the default outer size
constexpr std::int32_t kAtoms = 100'000;

// The default settings, a generated box loaded as the viewer loads a file, on
// a surface the size of the default drawing.
struct TScene {
  TScene() : Surface(kViewerSize.Width - 10, kViewerSize.Height - 29) {
    Viewer.Settings = {1.2f, 0.3f, 65, 5, 2000};
    const std::string path = (std::filesystem::temp_directory_path() / "vantrel-drag-bench.xyz").string();
    WriteXyzFile(path, kAtoms);
    Viewer.Reader.XyzFileName = path;
    LoadXyzFile(Viewer, kViewerSize, Surface);
    std::filesystem::remove(path);
  }
  TViewer Viewer;
  TInteractionState Interaction;
  TRasterSurface Surface;
};

TScene& Scene() {
  static TScene scene;
  return scene;
}

void BM_DragStep(benchmark::State& state) {
  TScene& scene = Scene();
  const TViewContext context{scene.Viewer, scene.Interaction, kViewerSize, scene.Surface};
  const TAffineMatrix start = scene.Viewer.ModelMatrix;
  // Anchored at the pointer, so the steps turn about the loaded view, not
  // from the top-left corner.
  scene.Interaction = {450, 240, 0, 0};
  std::int32_t x = 450;
  for (auto _ : state) {
    x = x == 450 ? 451 : 450;  // one pixel right, one back
    PaintBox1DragOver(context, x, 240, TDragState::Move);
    benchmark::DoNotOptimize(scene.Surface.Pixels());
  }
  scene.Viewer.ModelMatrix = start;
  state.counters["atoms"] = kAtoms;
}

// The redraw alone, turning between the same two orientations; with the clear
// first when kClear, as every handler's redraw does.
template <bool kClear>
void RenderTurning(benchmark::State& state) {
  TScene& scene = Scene();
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
    RenderScene(scene.Viewer, kViewerSize, scene.Surface);
    benchmark::DoNotOptimize(scene.Surface.Pixels());
  }
  scene.Viewer.ModelMatrix = start;
  state.counters["atoms"] = kAtoms;
}

void BM_RenderScene(benchmark::State& state) { RenderTurning<false>(state); }
void BM_ClearAndRenderScene(benchmark::State& state) { RenderTurning<true>(state); }

// The step's own work without atoms to draw: the turn, the compose, the clear
// and the view rebuild. The difference of the two figures above is this plus noise.
void BM_DragStepNoAtoms(benchmark::State& state) {
  TViewer viewer;
  viewer.Settings = Scene().Viewer.Settings;
  viewer.Zoom = Scene().Viewer.Zoom;
  viewer.ModelMatrix = Scene().Viewer.ModelMatrix;
  TInteractionState interaction{450, 240, 0, 0};
  TRasterSurface surface(kViewerSize.Width - 10, kViewerSize.Height - 29);
  const TViewContext context{viewer, interaction, kViewerSize, surface};
  std::int32_t x = 450;
  for (auto _ : state) {
    x = x == 450 ? 451 : 450;
    PaintBox1DragOver(context, x, 240, TDragState::Move);
    benchmark::DoNotOptimize(surface.Pixels());
  }
}

void BM_ClearSurface(benchmark::State& state) {
  TScene& scene = Scene();
  for (auto _ : state) {
    scene.Surface.Clear();
    benchmark::DoNotOptimize(scene.Surface.Pixels());
  }
}

BENCHMARK(BM_RenderScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearAndRenderScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStepNoAtoms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearSurface)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("goal: BM_DragStep at most 0.5 ms above BM_RenderScene (BM_DragStepNoAtoms: the step's own part)\n");
  return 0;
}
