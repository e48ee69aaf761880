// vantrel-render end to end on 10,000,000 atoms (a trajectory of 1,000 frames
// of 10,000 atoms is that many): start the program, read, draw, write the
// bitmap, exit. Reports the wall time and the child's peak resident memory,
// with VANTREL_THREADS=1 beside every core. Goals on every core: 300 ms and
// 450 MB. The reading is the reader's share; bench_render's RenderScene at
// 10,000,000 atoms is the drawing's.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "XyzGenerator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kAtoms = 10'000'000;

// The generated file, written once for all runs and removed at exit.
struct TInput {
  TInput() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-large-render-XXXXXX").string();
    Dir = mkdtemp(pattern.data());
    Xyz = (Dir / "molecule.xyz").string();
    Bmp = (Dir / "molecule.bmp").string();
    vantrel::WriteXyzFile(Xyz, kAtoms);
  }
  ~TInput() { fs::remove_all(Dir); }
  fs::path Dir;
  std::string Xyz, Bmp;
};

const TInput& Input() {
  static const TInput input;
  return input;
}

// Arg: threads (0: every core, VANTREL_THREADS unset).
void BM_RenderTool(benchmark::State& state) {
  const TInput& input = Input();
  std::vector<std::string> args = {VANTREL_RENDER_TOOL, input.Xyz, input.Bmp};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("VANTREL_THREADS=", 0) != 0) env.emplace_back(*e);
  }
  if (state.range(0) > 0) env.push_back("VANTREL_THREADS=" + std::to_string(state.range(0)));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  long peakKb = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError("cannot start vantrel-render");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("vantrel-render failed");
      break;
    }
    peakKb = std::max(peakKb, usage.ru_maxrss);
  }
  state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
  state.counters["atoms"] = kAtoms;
}

}  // namespace

BENCHMARK(BM_RenderTool)
    ->Name("vantrel-render/10M")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

BENCHMARK_MAIN();
