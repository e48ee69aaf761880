// One RenderScene of generated molecules in the default 900 x 680 viewer after a
// real load (so the zoom is fitted), on the software raster (nearest first,
// hidden discs skipped) and, for the smaller sets, disc by disc back to front
// through a plain surface. Goals for the raster route on one core: 1 ms for
// 10,000 atoms, 5 ms for 100,000, 40 ms for 1,000,000. Also the depth sort alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "XyzGenerator.h"
#include "render/LoadSequence.h"
#include "render/PlainRouteSurface.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"

namespace {

using namespace vantrel;

constexpr TViewSize kView{900, 680};
// The paint box inside the default window: the frame, caption and scroll bars
// take the rest.
constexpr std::int32_t kSurfaceWidth = 884;
constexpr std::int32_t kSurfaceHeight = 624;

// A loaded viewer per atom count, built once: loading a million atoms is not
// what is measured.
TViewer& Loaded(std::int32_t atoms) {
  static std::map<std::int32_t, std::unique_ptr<TViewer>> viewers;
  std::unique_ptr<TViewer>& v = viewers[atoms];
  if (!v) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(atoms) + ".xyz")).string();
    WriteXyzFile(path, atoms);
    v = std::make_unique<TViewer>();
    v->Settings = {1.2f, 0.3f, 65, 5, 2000};
    v->Reader.XyzFileName = path;
    TRasterSurface surface(kSurfaceWidth, kSurfaceHeight);
    LoadXyzFile(*v, kView, surface);
    std::filesystem::remove(path);
  }
  return *v;
}

void BM_RenderRaster(benchmark::State& state) {
  TViewer& viewer = Loaded(static_cast<std::int32_t>(state.range(0)));
  TRasterSurface surface(kSurfaceWidth, kSurfaceHeight);
  for (auto _ : state) {
    RenderScene(viewer, kView, surface);
    benchmark::DoNotOptimize(surface.Pixels());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenderPlain(benchmark::State& state) {
  TViewer& viewer = Loaded(static_cast<std::int32_t>(state.range(0)));
  TRasterSurface raster(kSurfaceWidth, kSurfaceHeight);
  TPlainRouteSurface surface(raster);
  for (auto _ : state) {
    RenderScene(viewer, kView, surface);
    benchmark::DoNotOptimize(raster.Pixels());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <bool kBubble>
void BM_DepthSort(benchmark::State& state) {
  TViewer& viewer = Loaded(static_cast<std::int32_t>(state.range(0)));
  const std::int32_t* projected = viewer.Projection.ProjectedCoords.data();
  const auto n = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::int32_t> order = kBubble ? BubbleSortOrder(projected, n) : DepthOrder(projected, n);
    benchmark::DoNotOptimize(order.data());
  }
}

}  // namespace

BENCHMARK(BM_RenderRaster)
    ->Name("RenderScene/raster")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlain)->Name("RenderScene/disc-by-disc")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlain)
    ->Name("RenderScene/disc-by-disc")
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthSort<false>)->Name("DepthSort/counting")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthSort<true>)->Name("DepthSort/bubble")->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
