// vantrel-render end to end on a 100,000-atom file: start the program, read,
// draw, write the bitmap, exit. The goal is 60 ms or less per run.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "XyzGenerator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void BM_RenderTool(benchmark::State& state) {
  const auto atoms = static_cast<std::int32_t>(state.range(0));
  std::string pattern = (fs::temp_directory_path() / "vantrel-render-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const std::string input = (dir / "molecule.xyz").string();
  const std::string output = (dir / "molecule.bmp").string();
  vantrel::WriteXyzFile(input, atoms);

  std::vector<std::string> args = {VANTREL_RENDER_TOOL, input, output};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start vantrel-render");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("vantrel-render failed");
      break;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::exists(output) ? fs::file_size(output) : 0);
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_RenderTool)->Name("vantrel-render/atoms")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
