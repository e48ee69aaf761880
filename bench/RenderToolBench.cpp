// vantrel-render and the pieces of one of its pictures:
//   vantrel-render/atoms/N       the program from start to written bitmap (goal: 60 ms for 100,000 atoms)
//   frame/draw, frame/png/L      one movie frame of 10,000 atoms at 890 x 651: drawn, PNG-encoded at level L
//   frame/png-threads/T          that frame PNG-encoded at level 1 on T threads (0: every core), as
//                                vantrel-render encodes a picture drawn alone
//   save/png:P/synced:S          that frame saved as a 32-bit bitmap (the viewer's "Save") or a PNG, as
//                                the program saves it (synced: fsync of the file and the folder) or
//                                written plainly without a sync: the difference is the sync's cost
//   peak/SIDE/FORMAT             the program's peak memory drawing a SIDE x SIDE picture, against its
//                                surface's 4 bytes a pixel (sides of 32000 only with VANTREL_BENCH_LARGE=1)

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "XyzGenerator.h"
#include "core/Parallel.h"
#include "io/BitmapFile.h"
#include "io/PngFile.h"
#include "io/ReplacingFile.h"
#include "molecule/XyzReader.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "view/LoadSequence.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "vantrel-render-bench-XXXXXX").string();
  return mkdtemp(pattern.data());
}

// Runs the program; false when it fails. peakBytes gets its peak resident memory.
bool RunTool(std::vector<std::string> args, long* peakBytes = nullptr) {
  args.insert(args.begin(), VANTREL_RENDER_TOOL);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (peakBytes != nullptr) *peakBytes = usage.ru_maxrss * 1024;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_RenderTool(benchmark::State& state) {
  const auto atoms = static_cast<std::int32_t>(state.range(0));
  const fs::path dir = TempFolder();
  const std::string input = (dir / "molecule.xyz").string();
  const std::string output = (dir / "molecule.bmp").string();
  vantrel::WriteXyzFile(input, atoms);
  for (auto _ : state) {
    if (!RunTool({input, output})) {
      state.SkipWithError("vantrel-render failed");
      break;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::exists(output) ? fs::file_size(output) : 0);
  fs::remove_all(dir);
}

// One frame of the movie benchmark's trajectory, loaded as the viewer loads it.
struct TFrame {
  TFrame() {
    viewer.Settings = {1.2f, 0.3f, 65, 5, 2000};
    vantrel::ReadXyzAtomsFromBytes(vantrel::GenerateXyz(10000), viewer.Reader, viewer.Atoms, '.', vantrel::TParallel(1));
    vantrel::ComputeBounds(viewer.Atoms);
    vantrel::ResetRotation(viewer.ModelMatrix, viewer.DragMatrix);
    vantrel::FitViewToAtoms(viewer, size);
    Draw();
  }
  // One thread, as each frame of a movie is drawn while the others draw theirs.
  void Draw() {
    vantrel::RenderScene(vantrel::SceneOf(viewer), size, viewer.Projection, viewer.Shade,
                         vantrel::TSceneTarget::FrontToBack(surface, oneThread));
  }
  const vantrel::TParallel oneThread{1};
  vantrel::TViewer viewer;
  vantrel::TViewSize size{900, 680};
  vantrel::TRasterSurface surface{890, 651};
};

TFrame& Frame() {
  static TFrame frame;
  return frame;
}

void BM_DrawFrame(benchmark::State& state) {
  TFrame& frame = Frame();
  for (auto _ : state) {
    frame.surface.Clear();
    frame.Draw();
    benchmark::ClobberMemory();
  }
}

class TCountingSink final : public vantrel::TByteSink {
 public:
  void Write(const std::uint8_t*, std::size_t count) override { Bytes += count; }
  std::size_t Bytes = 0;
};

void BM_EncodePng(benchmark::State& state) {
  const vantrel::TRasterSurface& surface = Frame().surface;
  TCountingSink sink;
  for (auto _ : state) {
    sink.Bytes = 0;
    vantrel::WritePng(sink, surface.Pixels(), 890, 651, {static_cast<int>(state.range(0)), false});
  }
  state.counters["file_bytes"] = static_cast<double>(sink.Bytes);
}

void BM_EncodePngThreads(benchmark::State& state) {
  const vantrel::TRasterSurface& surface = Frame().surface;
  const vantrel::TParallel parallel(state.range(0) > 0 ? static_cast<int>(state.range(0))
                                                       : vantrel::ThreadsFromEnvironment());
  TCountingSink sink;
  for (auto _ : state) {
    sink.Bytes = 0;
    vantrel::WritePng(sink, surface.Pixels(), 890, 651, {}, parallel);
  }
  state.counters["file_bytes"] = static_cast<double>(sink.Bytes);
}

// The frame as the viewer's "Save" writes it (a 32-bit bitmap) or as the
// movie does (PNG at level 1).
void BM_Save(benchmark::State& state) {
  const bool png = state.range(0) != 0, synced = state.range(1) != 0;
  const vantrel::TRasterSurface& surface = Frame().surface;
  vantrel::TMemorySink encoded;
  if (png) {
    vantrel::WritePng(encoded, surface.Pixels(), 890, 651, {});
  } else {
    vantrel::WriteBitmap(encoded, surface.Pixels(), 890, 651, 32);
  }
  const fs::path dir = TempFolder();
  const std::string path = (dir / "frame").string();
  for (auto _ : state) {
    if (synced) {
      vantrel::TReplacingFile file(path);
      file.Write(encoded.Bytes.data(), encoded.Bytes.size());
      file.Commit();
    } else {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, encoded.Bytes.data(), encoded.Bytes.size()) != static_cast<ssize_t>(encoded.Bytes.size())) {
        state.SkipWithError("cannot write");
      }
      close(fd);
    }
  }
  state.counters["file_bytes"] = static_cast<double>(encoded.Bytes.size());
  fs::remove_all(dir);
}

// A drawing of side x side pixels; the molecule is fitted to it, so the whole
// surface is drawn on.
void BM_PeakMemory(benchmark::State& state) {
  const auto side = state.range(0);
  const bool png = state.range(1) == 0;
  const int bpp = png ? 24 : static_cast<int>(state.range(1));
  if (side > 10000 && std::getenv("VANTREL_BENCH_LARGE") == nullptr) {
    state.SkipWithError("set VANTREL_BENCH_LARGE=1: needs 4 GB of memory and 4 GB of disk");
    return;
  }
  const fs::path dir = TempFolder();
  const std::string input = (dir / "molecule.xyz").string();
  const std::string output = (dir / (png ? "big.png" : "big.bmp")).string();
  vantrel::WriteXyzFile(input, 100000);
  std::vector<std::string> args = {"--width", std::to_string(side + 10), "--height", std::to_string(side + 29), input,
                                   output};
  if (!png) args.insert(args.begin(), {"--bpp", std::to_string(bpp)});
  long peak = 0;
  for (auto _ : state) {
    if (!RunTool(args, &peak)) {
      state.SkipWithError("vantrel-render failed");
      break;
    }
  }
  const double surface = 4.0 * static_cast<double>(side) * static_cast<double>(side);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["surface_MB"] = surface / 1e6;
  state.counters["peak_per_surface"] = static_cast<double>(peak) / surface;
  state.counters["file_MB"] = static_cast<double>(fs::exists(output) ? fs::file_size(output) : 0) / 1e6;
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_RenderTool)->Name("vantrel-render/atoms")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawFrame)->Name("frame/draw")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Name("frame/png")->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngThreads)->Name("frame/png-threads")->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)
    ->Name("save")
    ->ArgNames({"png", "synced"})
    ->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PeakMemory)
    ->Name("peak")
    ->ArgNames({"side", "bpp"})  // bpp 0: PNG
    ->Args({4000, 32})->Args({4000, 8})->Args({4000, 0})
    ->Args({32000, 32})->Args({32000, 8})->Args({32000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
