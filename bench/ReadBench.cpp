// Reading generated .xyz files: ReadXyzAtoms + ComputeBounds on a fresh store,
// as the first load of a file does. Goals: 100,000 atoms <= 10 ms and
// 1,000,000 <= 100 ms on one core; peak memory for 1,000,000 < 80 MB.
//
// Peak memory is measured per size in a fresh child process (this program run
// again with --peak FILE), so the figure is that of a process that only reads
// the file, and one size's peak cannot hide another's.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "XyzGenerator.h"
#include "core/Parallel.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"

namespace {

namespace fs = std::filesystem;

struct TInputFiles {
  fs::path Folder;
  std::map<std::int64_t, std::string> Paths;
  ~TInputFiles() {
    std::error_code ignored;
    if (!Folder.empty()) fs::remove_all(Folder, ignored);
  }
};

TInputFiles& Inputs() {
  static TInputFiles inputs;
  return inputs;
}

const std::string& InputFile(std::int64_t atomCount) {
  TInputFiles& inputs = Inputs();
  if (inputs.Folder.empty()) {
    std::string pattern = (fs::temp_directory_path() / "vantrel-read-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    inputs.Folder = pattern;
  }
  auto found = inputs.Paths.find(atomCount);
  if (found == inputs.Paths.end()) {
    const std::string path = (inputs.Folder / (std::to_string(atomCount) + ".xyz")).string();
    vantrel::WriteXyzFile(path, static_cast<std::int32_t>(atomCount));
    found = inputs.Paths.emplace(atomCount, path).first;
  }
  return found->second;
}

// Child mode: read once, print the peak resident size in KiB.
int MeasurePeak(const char* path) {
  vantrel::TXyzReaderState reader;
  vantrel::TAtomStore store;
  reader.XyzFileName = path;
  vantrel::ReadXyzAtoms(reader, store, '.', vantrel::TParallel(1));
  vantrel::ComputeBounds(store);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld %d\n", usage.ru_maxrss, store.AtomCount);
  return 0;
}

// Peak resident MB of a fresh process that reads path; -1 on failure.
double PeakMegabytesInChild(const std::string& path) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::execl("/proc/self/exe", "bench_read", "--peak", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  char text[64] = {};
  const ssize_t n = ::read(pipeEnds[0], text, sizeof text - 1);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(std::strtol(text, nullptr, 10)) / 1024.0;
}

void BM_ReadXyz(benchmark::State& state) {
  const std::int64_t atomCount = state.range(0);
  const std::string& path = InputFile(atomCount);
  const auto fileBytes = static_cast<std::int64_t>(fs::file_size(path));
  vantrel::TXyzReaderState reader;
  reader.XyzFileName = path;
  for (auto _ : state) {
    vantrel::TAtomStore store;
    vantrel::ReadXyzAtoms(reader, store, '.', vantrel::TParallel(1));
    vantrel::ComputeBounds(store);
    benchmark::DoNotOptimize(store.Bounds);
    if (store.AtomCount != atomCount) state.SkipWithError("wrong atom count");
  }
  state.SetBytesProcessed(state.iterations() * fileBytes);
  // Seconds per atom; shown with an SI prefix ("175n" is 175 ns).
  state.counters["per_atom"] = benchmark::Counter(
      static_cast<double>(atomCount),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = PeakMegabytesInChild(path);
}
BENCHMARK(BM_ReadXyz)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return MeasurePeak(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
