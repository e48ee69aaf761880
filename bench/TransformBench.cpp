// TransformPoints on point clouds the size of large molecules, the fast route
// beside the plain extended one. It runs for every atom at every redraw, so
// 100,000 points should take about a millisecond or less.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "geometry/AffineMatrix.h"

namespace {

using vantrel::TAffineMatrix;

// A view transform like the one a redraw builds: centre, turn, zoom with y
// flipped and depth scaled, move to the window's centre.
TAffineMatrix ViewLike() {
  TAffineMatrix a;
  a.Identity();
  a.Translate(-1.5f, 2.25f, -0.75f);
  a.RotateX(20);
  a.RotateY(20);
  a.Scale(8.3f, -8.3f, 0.045f);
  a.Translate(445, 325.5f, 8);
  return a;
}

std::vector<float> Cloud(std::int64_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-58.0f, 58.0f);
  std::vector<float> points(static_cast<std::size_t>(3 * n));
  for (float& v : points) v = coord(rng);
  return points;
}

// The worst case for the fast route: every sum lands on an integer, so every
// value needs the extended route.
std::vector<float> Lattice(std::int64_t n) {
  std::vector<float> points(static_cast<std::size_t>(3 * n));
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<float>(i % 101) - 50.0f;
  return points;
}

TAffineMatrix IntegerShift() {
  TAffineMatrix a;
  a.Identity();
  a.Translate(445, 325, 8);
  return a;
}

template <bool kReference, bool kWorstCase = false>
void BM_TransformPoints(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const TAffineMatrix view = kWorstCase ? IntegerShift() : ViewLike();
  const std::vector<float> source = kWorstCase ? Lattice(n) : Cloud(n);
  std::vector<std::int32_t> destination(source.size());
  for (auto _ : state) {
    if constexpr (kReference) {
      view.TransformPointsReference(source.data(), destination.data(), static_cast<std::int32_t>(n));
    } else {
      view.TransformPoints(source.data(), destination.data(), static_cast<std::int32_t>(n));
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Fast(benchmark::State& state) { BM_TransformPoints<false>(state); }
void BM_Reference(benchmark::State& state) { BM_TransformPoints<true>(state); }
void BM_FastOnIntegers(benchmark::State& state) { BM_TransformPoints<false, true>(state); }

}  // namespace

BENCHMARK(BM_Fast)->Name("TransformPoints/fast")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastOnIntegers)->Name("TransformPoints/fast-all-on-integers")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Name("TransformPoints/reference")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
