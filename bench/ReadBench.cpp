// Reading generated .xyz files: ReadXyzAtoms + ComputeBounds on a fresh store,
// as the first load of a file does, for 10,000 to 10,000,000 atoms on one
// thread and on every thread (VANTREL_THREADS, or every core the process may
// use), side by side. Goals on every thread: 1,000,000 atoms <= 15 ms,
// 10,000,000 <= 120 ms, with the reader's own memory (peak less the store's
// 16 bytes per atom) under 100 MB.
//
//   BM_ReadXyz/<atoms>/<threads>      threads 0: every thread
//   BM_ComputeBounds/<atoms>/<threads>
//   BM_CopyFromPageCache/<atoms>      reading the file's bytes alone, for scale
//   BM_ReadByColumns/<form>/<threads> 1,000,000 atoms read by --columns auto:
//     form 0 the plain file; 1 the same atoms as extended XYZ the way ASE
//     writes an MD frame (species, pos, forces at %16.8f: 10 fields, 150 bytes
//     a line); 2 that file by the viewer's rule, every line skipped, for scale
//
// Peak memory is measured per size in a fresh child process (this program run
// again with --peak FILE THREADS), so the figure is that of a process that only
// reads the file, and one size's peak cannot hide another's. The inputs are
// written once into a private temporary folder (the 10,000,000-atom file is
// 350 MB) and removed at exit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The atoms of InputFile(atomCount) as ASE writes an extended XYZ frame with
// forces, written once.
const std::string& ExtendedInputFile(std::int64_t atomCount) {
  static std::map<std::int64_t, std::string> paths;
  auto found = paths.find(atomCount);
  if (found != paths.end()) return found->second;
  const std::string& plain = InputFile(atomCount);
  const std::string path = plain + ".extxyz";
  FILE* in = std::fopen(plain.c_str(), "r");
  FILE* out = std::fopen(path.c_str(), "w");
  if (in == nullptr || out == nullptr) std::abort();
  char line[256];
  for (std::int64_t k = 0; std::fgets(line, sizeof line, in) != nullptr; ++k) {
    if (k == 1) {
      std::fputs("Lattice=\"250.0 0.0 0.0 0.0 250.0 0.0 0.0 0.0 250.0\" "
                 "Properties=species:S:1:pos:R:3:forces:R:3 energy=-1234.5 pbc=\"T T T\"\n", out);
      continue;
    }
    char name[16];
    double x, y, z;
    if (k == 0 || std::sscanf(line, "%15s %lf %lf %lf", name, &x, &y, &z) != 4) {
      std::fputs(line, out);
      continue;
    }
    std::fprintf(out, "%-2s %16.8f %16.8f %16.8f %16.8f %16.8f %16.8f\n", name, x, y, z, 0.01 * x, -0.02 * y, 0.03 * z);
  }
  std::fclose(in);
  if (std::fclose(out) != 0) std::abort();
  return paths.emplace(atomCount, path).first->second;
}

// 0 stands for every thread.
std::unique_ptr<vantrel::TParallel> Threads(std::int64_t threads) {
  return threads == 0 ? std::make_unique<vantrel::TParallel>()
                      : std::make_unique<vantrel::TParallel>(static_cast<int>(threads));
}

// Child mode: read once, print the peak resident size in KiB.
int MeasurePeak(const char* path, const char* threads) {
  const auto parallel = Threads(std::atoi(threads));
  vantrel::TXyzReaderState reader;
  vantrel::TAtomStore store;
  reader.XyzFileName = path;
  vantrel::ReadXyzAtoms(reader, store, '.', *parallel);
  vantrel::ComputeBounds(store, *parallel);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld %d\n", usage.ru_maxrss, store.AtomCount);
  return 0;
}

// Peak resident MB of a fresh process that reads path; -1 on failure.
double PeakMegabytesInChild(const std::string& path, std::int64_t threads) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  const std::string threadText = std::to_string(threads);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::execl("/proc/self/exe", "bench_read", "--peak", path.c_str(), threadText.c_str(), static_cast<char*>(nullptr));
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

void PerAtom(benchmark::State& state, std::int64_t atomCount) {
  // Seconds per atom; shown with an SI prefix ("175n" is 175 ns).
  state.counters["per_atom"] = benchmark::Counter(
      static_cast<double>(atomCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadXyz(benchmark::State& state) {
  const std::int64_t atomCount = state.range(0);
  const auto parallel = Threads(state.range(1));
  const std::string& path = InputFile(atomCount);
  const auto fileBytes = static_cast<std::int64_t>(fs::file_size(path));
  vantrel::TXyzReaderState reader;
  reader.XyzFileName = path;
  for (auto _ : state) {
    vantrel::TAtomStore store;
    vantrel::ReadXyzAtoms(reader, store, '.', *parallel);
    vantrel::ComputeBounds(store, *parallel);
    benchmark::DoNotOptimize(store.Bounds);
    if (store.AtomCount != atomCount) state.SkipWithError("wrong atom count");
  }
  state.SetBytesProcessed(state.iterations() * fileBytes);
  PerAtom(state, atomCount);
  state.counters["threads"] = parallel->Threads();
  const double peak = PeakMegabytesInChild(path, state.range(1));
  state.counters["peak_MB"] = peak;
  // What the reader holds beyond the store's coordinates and colour of each atom.
  constexpr double kStoredBytes = 3 * sizeof(float) + sizeof(vantrel::TAtomColor);
  state.counters["reader_MB"] = peak - static_cast<double>(atomCount) * kStoredBytes / (1 << 20);
}

void BM_ReadByColumns(benchmark::State& state) {
  constexpr std::int64_t kAtoms = 1'000'000;
  const std::int64_t form = state.range(0);
  const auto parallel = Threads(state.range(1));
  const std::string& path = form == 0 ? InputFile(kAtoms) : ExtendedInputFile(kAtoms);
  vantrel::TXyzReaderState reader;
  reader.XyzFileName = path;
  if (form != 2) reader.Columns.Kind = vantrel::TColumnChoice::TKind::Auto;
  for (auto _ : state) {
    vantrel::TAtomStore store;
    vantrel::ReadXyzAtoms(reader, store, '.', *parallel);
    benchmark::DoNotOptimize(store.AtomCount);
    if (store.AtomCount != (form == 2 ? 0 : kAtoms)) state.SkipWithError("wrong atom count");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
  PerAtom(state, kAtoms);
  state.counters["threads"] = parallel->Threads();
}

void BM_ComputeBounds(benchmark::State& state) {
  const std::int64_t atomCount = state.range(0);
  const auto parallel = Threads(state.range(1));
  vantrel::TXyzReaderState reader;
  reader.XyzFileName = InputFile(atomCount);
  vantrel::TAtomStore store;
  vantrel::ReadXyzAtoms(reader, store, '.', *parallel);
  for (auto _ : state) {
    vantrel::ComputeBounds(store, *parallel);
    benchmark::DoNotOptimize(store.Bounds);
  }
  PerAtom(state, atomCount);
  state.counters["threads"] = parallel->Threads();
}

void BM_CopyFromPageCache(benchmark::State& state) {
  const std::string& path = InputFile(state.range(0));
  std::vector<char> buffer(std::size_t{1} << 20);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) bytes += n;
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(bytes);
}

double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t atoms : {10'000, 100'000, 1'000'000, 10'000'000}) {
    for (const std::int64_t threads : {1, 0}) b->Args({atoms, threads});
  }
  b->ArgNames({"atoms", "threads"})->ComputeStatistics("min", Minimum)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReadXyz)->Apply(Sizes)->UseRealTime();
BENCHMARK(BM_ReadByColumns)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"form", "threads"})
    ->ComputeStatistics("min", Minimum)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComputeBounds)
    ->Args({10'000'000, 1})
    ->Args({10'000'000, 0})
    ->ArgNames({"atoms", "threads"})
    ->ComputeStatistics("min", Minimum)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyFromPageCache)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->ArgName("atoms")
    ->ComputeStatistics("min", Minimum)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return MeasurePeak(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
