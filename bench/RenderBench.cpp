// One redraw, RenderScene on the software raster, at the default drawing (890 x
// 651 inside the default 900 x 680 viewer) after a real load, so the zoom is
// fitted: on one thread beside all threads, for generated molecules (a
// jittered lattice in file order, and the same box filled at random in no
// order) at 5 and 65 px discs and at every kind of large disc. Also the views
// of a drag by both routes, the depth sort alone, and disc by disc back to
// front for the small sets.
//
// Goals on all threads: 100,000 atoms at 5 px within 2 ms; 1,000,000 at 65 px
// within 3 ms and 10,000,000 within 20 ms, random box and lattice alike (the
// viewer's redraw, by cells; the goal is shown beside those figures as
// goal_ms); any disc size within twice the 65 px redraw of the same atoms.
//
// Single-thread figures belong on one pinned core:
//   taskset -c 3 bench_render --benchmark_filter='threads:1$' --benchmark_repetitions=7

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "XyzGenerator.h"
#include "core/Parallel.h"
#include "render/DepthSort.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "view/LoadSequence.h"
#include "view/ViewInteraction.h"

namespace {

using namespace vantrel;

constexpr TViewSize kView{900, 680};
constexpr std::int32_t kDrawingWidth = 890;
constexpr std::int32_t kDrawingHeight = 651;

TXyzShape ShapeOf(std::int64_t arg) { return arg == 0 ? TXyzShape::JitteredLattice : TXyzShape::RandomBox; }

// One loaded viewer at a time: ten million atoms take 440 MB, and the
// benchmarks are listed so that each molecule is loaded once.
TViewer& Loaded(TXyzShape shape, std::int32_t atoms) {
  static std::unique_ptr<TViewer> viewer;
  static TXyzShape loadedShape;
  static std::int32_t loadedAtoms = -1;
  if (!viewer || loadedShape != shape || loadedAtoms != atoms) {
    viewer.reset();
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("vantrel-render-bench-" + std::to_string(::getpid()) + "-" + std::to_string(atoms) + ".xyz"))
            .string();
    WriteXyzFile(path, atoms, 1, shape);
    viewer = std::make_unique<TViewer>();
    viewer->Settings = {1.2f, 0.3f, 65, 5, 2000};
    viewer->Reader.XyzFileName = path;
    const TParallel parallel;
    TRasterSurface surface(kDrawingWidth, kDrawingHeight);
    LoadXyzFile(*viewer, kView, TSceneTarget::FrontToBack(surface, parallel), parallel);
    std::filesystem::remove(path);
    loadedShape = shape;
    loadedAtoms = atoms;
  }
  return *viewer;
}

int ThreadsOf(std::int64_t arg) { return arg == 0 ? ThreadsFromEnvironment() : static_cast<int>(arg); }

// Args: shape (0 lattice, 1 random), atoms, disc size, threads (0: every core).
void BM_Redraw(benchmark::State& state) {
  TViewer& viewer = Loaded(ShapeOf(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  viewer.Settings.AtomSize = static_cast<std::int32_t>(state.range(2));
  const TParallel parallel(ThreadsOf(state.range(3)));
  TRasterSurface surface(kDrawingWidth, kDrawingHeight);
  const TScene scene = SceneOf(viewer);
  for (auto _ : state) {
    RenderScene(scene, kView, viewer.Projection, viewer.Shade, TSceneTarget::FrontToBack(surface, parallel));
    benchmark::DoNotOptimize(surface.Pixels());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.counters["threads"] = parallel.Threads();
  if (state.range(2) == 65 && state.range(3) == 0 && (state.range(1) == 1'000'000 || state.range(1) == 10'000'000)) {
    state.counters["goal_ms"] = state.range(1) == 1'000'000 ? 3 : 20;
  }
  viewer.Settings.AtomSize = 65;
}

// The redraw of vantrel-render and the Python module, which draw one picture
// per read and so build no cells: the route by the depth sort. Args as
// BM_Redraw's.
void BM_RedrawBySort(benchmark::State& state) {
  TViewer& viewer = Loaded(ShapeOf(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  viewer.Settings.AtomSize = static_cast<std::int32_t>(state.range(2));
  const TParallel parallel(ThreadsOf(state.range(3)));
  TRasterSurface surface(kDrawingWidth, kDrawingHeight);
  TScene scene = SceneOf(viewer);
  scene.Cells = nullptr;
  for (auto _ : state) {
    RenderScene(scene, kView, viewer.Projection, viewer.Shade, TSceneTarget::FrontToBack(surface, parallel));
    benchmark::DoNotOptimize(surface.Pixels());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.counters["threads"] = parallel.Threads();
  viewer.Settings.AtomSize = 65;
}

// The views of bench/window_bench.py's drag (the pointer 3 px across and 1 px
// up or down a step, turning the molecule as TurnByDrag does), four steps a
// redraw as the window keeps up with the pointer: 100 views turned about both
// axes by up to about 80 degrees, from the loaded one.
std::vector<TAffineMatrix> DragViews(const TAffineMatrix& loaded) {
  constexpr int kStepsPerRedraw = 4;
  std::vector<TAffineMatrix> views;
  TAffineMatrix model = loaded, drag;
  for (int k = 0; k < 400; ++k) {
    const float dx = (k / 50) % 2 == 0 ? 3.0f : -3.0f;
    const float dy = (k / 100) % 2 == 0 ? -1.0f : 1.0f;
    TurnModel(model, drag, 360.0f / static_cast<float>(kView.Width) * dy,
              360.0f / static_cast<float>(kView.Height) * dx);
    if (k % kStepsPerRedraw == 0) views.push_back(model);
  }
  return views;
}

// One redraw per view of the drag, every thread, in turn through the same
// views whichever the route: the viewer's (by cells) beside the one by the
// depth sort. Each iteration draws a new view, so neither route is favoured
// by a view that suits it. Args: shape, atoms, by sort (1) or by cells (0).
void BM_RedrawDragViews(benchmark::State& state) {
  TViewer& viewer = Loaded(ShapeOf(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  const TParallel parallel(ThreadsFromEnvironment());
  TRasterSurface surface(kDrawingWidth, kDrawingHeight);
  const TAffineMatrix loaded = viewer.ModelMatrix;
  const std::vector<TAffineMatrix> views = DragViews(loaded);
  std::size_t next = 0;
  for (auto _ : state) {
    viewer.ModelMatrix = views[next];
    next = (next + 1) % views.size();
    TScene scene = SceneOf(viewer);
    if (state.range(2) != 0) scene.Cells = nullptr;
    surface.Clear();
    RenderScene(scene, kView, viewer.Projection, viewer.Shade, TSceneTarget::FrontToBack(surface, parallel));
    benchmark::DoNotOptimize(surface.Pixels());
  }
  viewer.ModelMatrix = loaded;
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.counters["threads"] = parallel.Threads();
}

// Small scenes, where sharing out the work may cost more than it saves: one
// thread, the painter's choice, and every thread with 32-row bands whatever
// the size. Args: atoms, threads (0: every core), shared (1: always).
void BM_RedrawSmall(benchmark::State& state) {
  TViewer& viewer = Loaded(TXyzShape::JitteredLattice, static_cast<std::int32_t>(state.range(0)));
  const TParallel parallel(ThreadsOf(state.range(1)));
  TRasterSurface surface(kDrawingWidth, kDrawingHeight);
  const TScene scene = SceneOf(viewer);
  const std::int32_t bandRows = state.range(2) != 0 ? 32 : 0;
  for (auto _ : state) {
    RenderScene(scene, kView, viewer.Projection, viewer.Shade, TSceneTarget::FrontToBack(surface, parallel, bandRows));
    benchmark::DoNotOptimize(surface.Pixels());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["threads"] = parallel.Threads();
}

// The bands of a threaded redraw painted one after another on one thread:
// what the bands cost beside one band, in all. Args: atoms, disc size, rows
// per band.
void BM_RedrawInBands(benchmark::State& state) {
  TViewer& viewer = Loaded(TXyzShape::JitteredLattice, static_cast<std::int32_t>(state.range(0)));
  viewer.Settings.AtomSize = static_cast<std::int32_t>(state.range(1));
  const TParallel parallel(1);
  TRasterSurface surface(kDrawingWidth, kDrawingHeight);
  const TScene scene = SceneOf(viewer);
  const auto bandRows = static_cast<std::int32_t>(state.range(2));
  for (auto _ : state) {
    RenderScene(scene, kView, viewer.Projection, viewer.Shade, TSceneTarget::FrontToBack(surface, parallel, bandRows));
    benchmark::DoNotOptimize(surface.Pixels());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  viewer.Settings.AtomSize = 65;
}

void BM_RedrawDiscByDisc(benchmark::State& state) {
  TViewer& viewer = Loaded(TXyzShape::JitteredLattice, static_cast<std::int32_t>(state.range(0)));
  TRasterSurface surface(kDrawingWidth, kDrawingHeight);
  const TScene scene = SceneOf(viewer);
  for (auto _ : state) {
    RenderScene(scene, kView, viewer.Projection, viewer.Shade, TSceneTarget::DiscByDisc(surface));
    benchmark::DoNotOptimize(surface.Pixels());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The painter's sort of the 65 px discs on the drawing, with its buffers kept
// as a redraw keeps them. Args: shape, atoms, threads.
void BM_SortDiscs(benchmark::State& state) {
  TViewer& viewer = Loaded(ShapeOf(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  const TParallel parallel(ThreadsOf(state.range(2)));
  TDiscLayout layout;
  layout.Side = 65;
  layout.Width = kDrawingWidth;
  layout.Height = kDrawingHeight;
  layout.BandShift = static_cast<std::int32_t>(state.range(3));
  layout.Bands = ((kDrawingHeight - 1) >> layout.BandShift) + 1;
  TPaintBuffers buffers;
  const TParallel* threads = parallel.Sequential() ? nullptr : &parallel;
  for (auto _ : state) {
    const TDiscOrder order = SortDiscs(viewer.Projection.ProjectedCoords.data(), viewer.Atoms.AtomCount, layout,
                                       threads, buffers.Packed, buffers.PackedScratch, buffers);
    benchmark::DoNotOptimize(order.Starts);
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.counters["threads"] = parallel.Threads();
}

void BM_BubbleSort(benchmark::State& state) {
  TViewer& viewer = Loaded(TXyzShape::JitteredLattice, static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::int32_t> order =
        BubbleSortOrder(viewer.Projection.ProjectedCoords.data(), viewer.Atoms.AtomCount);
    benchmark::DoNotOptimize(order.data());
  }
}

void RedrawArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "atoms", "size", "threads"});
  for (const std::int64_t shape : {0, 1}) {
    for (const std::int64_t atoms : {100'000, 1'000'000, 10'000'000}) {
      for (const std::int64_t size : {5, 65}) {
        for (const std::int64_t threads : {1, 0}) b->Args({shape, atoms, size, threads});
      }
      // How the redraw scales with threads.
      if (shape == 0 && atoms == 1'000'000) {
        for (const std::int64_t threads : {2, 4, 8}) b->Args({shape, atoms, 65, threads});
      }
      // Large discs on the lattice: every size takes the same route.
      if (shape == 0 && atoms == 100'000) {
        for (const std::int64_t size : {200, 700, 4096, 4097, 100'000, 2'147'483'647}) {
          for (const std::int64_t threads : {1, 0}) b->Args({shape, atoms, size, threads});
        }
      }
    }
  }
}

// Each molecule's two routes side by side, so both meet the same load.
void DragViewArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "atoms", "by-sort"});
  for (const std::int64_t shape : {0, 1}) {
    for (const std::int64_t atoms : {1'000'000, 10'000'000}) {
      for (const std::int64_t bySort : {0, 1}) b->Args({shape, atoms, bySort});
    }
  }
}

void SortArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "atoms", "threads", "bandshift"});
  for (const std::int64_t shape : {0, 1}) {
    for (const std::int64_t atoms : {100'000, 1'000'000, 10'000'000}) {
      for (const std::int64_t threads : {1, 0}) b->Args({shape, atoms, threads, 5});
      b->Args({shape, atoms, 1, 10});
    }
  }
}

}  // namespace

// Grouped by molecule, so each is loaded once.
BENCHMARK(BM_RedrawDiscByDisc)->Name("RenderScene/disc-by-disc")->ArgName("atoms")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BubbleSort)->Name("DepthSort/bubble")->ArgName("atoms")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw)->Name("RenderScene")->Apply(RedrawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedrawBySort)
    ->Name("RenderScene/by-sort")
    ->ArgNames({"shape", "atoms", "size", "threads"})
    ->Args({0, 1'000'000, 65, 1})
    ->Args({0, 1'000'000, 65, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RedrawDragViews)
    ->Name("RenderScene/drag-views")
    ->Apply(DragViewArgs)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RedrawSmall)
    ->Name("RenderScene/small")
    ->ArgNames({"atoms", "threads", "shared"})
    ->ArgsProduct({{100, 300, 1'000, 3'000, 10'000, 20'000, 50'000}, {1, 0}, {0}})
    ->ArgsProduct({{100, 300, 1'000, 3'000, 10'000, 20'000, 50'000}, {0}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RedrawInBands)
    ->Name("RenderScene/bands-on-one-thread")
    ->ArgNames({"atoms", "size", "bandrows"})
    ->Args({1'000'000, 65, 1024})
    ->Args({1'000'000, 65, 64})
    ->Args({1'000'000, 65, 32})
    ->Args({1'000'000, 65, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortDiscs)->Name("SortDiscs")->Apply(SortArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
