// Reading compressed files and pipes, on every thread (VANTREL_THREADS caps
// them), each beside what it is measured against:
//   gzip, 1,000,000 atoms: ReadXyzAtoms of FILE.gz      <= 1.3 x `zcat FILE.gz > /dev/null`
//   zstd, 1,000,000 atoms: ReadXyzAtoms of FILE.zst     <= 1.3 x `zstd -dc FILE.zst > /dev/null`
//   a pipe, 1,000,000 and 10,000,000 atoms: standard input from `cat FILE |`
//                                                      <= 1.2 x ReadXyzAtoms of FILE
//     (beside it, for scale, the pipe alone: `cat FILE` read and dropped)
// Each figure is the best of 11 runs taken in turns with its baseline's, the
// file in the page cache. The
// inputs (gzip and zstd at their default levels) are written once into a
// private temporary folder and removed at exit.
//
//   bench_stream_read [--quick]     --quick: the 1,000,000-atom figures only

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "XyzGenerator.h"
#include "core/Parallel.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"

namespace {

namespace fs = std::filesystem;

struct TFolder {
  fs::path Path;
  TFolder() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-stream-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    Path = pattern;
  }
  ~TFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
};

double Seconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best wall times of a run and of its baseline, in seconds, taken in
// turns, so that a machine busy with other work slows both alike.
std::pair<double, double> BestInTurns(int runs, const std::function<void()>& run,
                                      const std::function<void()>& baseline) {
  double best = 1e30, bestBaseline = 1e30;
  for (int i = 0; i < runs; ++i) {
    best = std::min(best, Seconds(run));
    bestBaseline = std::min(bestBaseline, Seconds(baseline));
  }
  return {best, bestBaseline};
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void ReadFile(const std::string& path, std::int64_t atoms, const vantrel::TParallel& parallel) {
  vantrel::TXyzReaderState reader;
  vantrel::TAtomStore store;
  reader.XyzFileName = path;
  vantrel::ReadXyzAtoms(reader, store, '.', parallel);
  if (store.AtomCount != atoms) std::abort();
}

// `cat path` writing into a pipe: its process, and the pipe's end to read.
// pipeBytes above 0 widens the pipe before cat starts; 0 leaves it as a shell
// makes it.
struct TCat {
  pid_t Pid;
  int Out;
};
TCat StartCat(const std::string& path, int pipeBytes) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
  if (pipeBytes > 0) ::fcntl(ends[0], F_SETPIPE_SZ, pipeBytes);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  return {pid, ends[0]};
}

void EndCat(TCat cat) {
  ::close(cat.Out);
  int status = 0;
  ::waitpid(cat.Pid, &status, 0);
}

// Reads what `cat path` writes into a pipe, as `cat path | vantrel-render -` does.
void ReadFromCat(const std::string& path, std::int64_t atoms, const vantrel::TParallel& parallel) {
  const TCat cat = StartCat(path, 0);
  vantrel::TXyzReaderState reader;
  vantrel::TAtomStore store;
  vantrel::ReadXyzAtomsFromDescriptor(cat.Out, "standard input", reader, store, '.', parallel);
  EndCat(cat);
  if (store.AtomCount != atoms) std::abort();
}

// What the pipe alone costs: `cat path` read into a buffer and dropped.
void DrainCat(const std::string& path) {
  const TCat cat = StartCat(path, 1 << 20);
  std::vector<char> buffer(std::size_t{1} << 20);
  while (::read(cat.Out, buffer.data(), buffer.size()) > 0) {
  }
  EndCat(cat);
}

void Report(const char* what, std::pair<double, double> times, const char* against, double goal) {
  const auto [seconds, baseline] = times;
  const double ratio = seconds / baseline;
  std::printf("%-34s %8.1f ms   %-30s %8.1f ms   ratio %.2f   goal <= %.1f  %s\n", what, 1e3 * seconds, against,
              1e3 * baseline, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const vantrel::TParallel parallel;
  std::printf("threads: %d\n", parallel.Threads());
  const TFolder folder;
  const int runs = 11;

  const std::int64_t million = 1000000;
  const std::string plain = (folder.Path / "1m.xyz").string();
  vantrel::WriteXyzFile(plain, static_cast<std::int32_t>(million));
  Shell("gzip -k '" + plain + "' && zstd -q -k '" + plain + "'");
  const std::string gz = plain + ".gz", zst = plain + ".zst";
  std::printf("1,000,000 atoms: %.1f MB of text, %.1f MB gzip, %.1f MB zstd\n",
              static_cast<double>(fs::file_size(plain)) / 1e6, static_cast<double>(fs::file_size(gz)) / 1e6,
              static_cast<double>(fs::file_size(zst)) / 1e6);

  Report("gzip, 1M atoms", BestInTurns(runs, [&] { ReadFile(gz, million, parallel); },
                                       [&] { Shell("zcat '" + gz + "' > /dev/null"); }),
         "zcat > /dev/null", 1.3);
  Report("zstd, 1M atoms", BestInTurns(runs, [&] { ReadFile(zst, million, parallel); },
                                       [&] { Shell("zstd -q -dc '" + zst + "' > /dev/null"); }),
         "zstd -dc > /dev/null", 1.3);

  const auto pipeFigures = [&](const std::string& path, std::int64_t atoms, const char* name) {
    Report((std::string("cat | -, ") + name).c_str(),
           BestInTurns(runs, [&] { ReadFromCat(path, atoms, parallel); }, [&] { ReadFile(path, atoms, parallel); }),
           "reading the file", 1.2);
    const auto [pipe, file] =
        BestInTurns(runs, [&] { DrainCat(path); }, [&] { ReadFile(path, atoms, parallel); });
    std::printf("  for scale: the pipe alone (cat | read, nothing parsed) %.1f ms, %.2f x reading the file\n",
                1e3 * pipe, pipe / file);
  };
  pipeFigures(plain, million, "1M atoms");
  if (!quick) {
    const std::int64_t tenMillion = 10 * million;
    const std::string large = (folder.Path / "10m.xyz").string();
    vantrel::WriteXyzFile(large, static_cast<std::int32_t>(tenMillion));
    pipeFigures(large, tenMillion, "10M atoms");
  }
  return 0;
}
