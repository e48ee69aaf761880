// vantrel-render on many threads gives the bytes it gives on one: movies of
// more frames than threads, one frame, and the whole file as one picture, run
// again and again, since a fault between threads shows only in some runs; and
// a movie stopped by a signal at any moment leaves only whole, named frames.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// A sanitizer sees a fault between threads in nearly every run that has it,
// and its runs are ten times slower: a tenth of the runs, at least one.
constexpr int kRepeatDivisor = 10;
#else
constexpr int kRepeatDivisor = 1;
#endif

int Repeats(int runs) { return std::max(runs / kRepeatDivisor, 1); }

// "" stands for every core: VANTREL_THREADS unset. 8 may be more than the
// machine has, which must change nothing either.
const std::vector<std::string> kThreadCounts = {"2", "3", "4", "8", ""};

// A trajectory of atoms on a jittered cube lattice that drifts a little from
// frame to frame, so every frame draws a picture of its own.
std::string Trajectory(int frames, int atoms) {
  static constexpr const char* kNames[] = {"H", "C", "O", "N", "S", "Fe"};
  std::uint64_t state = 12345;
  const auto next = [&] {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  // Thousandths, written with integer arithmetic so no locale is involved.
  const auto appendMilli = [](std::string& text, std::int64_t v) {
    if (v < 0) text += '-';
    const std::int64_t a = v < 0 ? -v : v;
    text += std::to_string(a / 1000);
    text += '.';
    text += std::to_string(1000 + a % 1000).substr(1);
  };
  int edge = 1;
  while (edge * edge * edge < atoms) ++edge;
  std::string text;
  for (int f = 0; f < frames; ++f) {
    text += std::to_string(atoms) + "\nframe " + std::to_string(f + 1) + "\n";
    for (int a = 0; a < atoms; ++a) {
      const std::int64_t cell[3] = {a % edge, a / edge % edge, a / edge / edge};
      text += kNames[next() % 6];
      for (const std::int64_t c : cell) {
        const auto jitter = static_cast<std::int64_t>(next() % 601) - 300;
        text += ' ';
        appendMilli(text, c * 2500 + jitter + 40 * f);
      }
      text += "\n";
    }
  }
  return text;
}

class RenderThreadsTest : public ::testing::Test {
 protected:
  // Runs the tool in the folder at the given thread count; "" is every core.
  void Run(const std::string& threads, std::vector<std::string> args) const {
    args.insert(args.begin(), VANTREL_RENDER_TOOL);
    std::vector<std::string> env;
    if (!threads.empty()) env.push_back("VANTREL_THREADS=" + threads);
    const testing::TProgramRun run = testing::RunProgram(args, env, folder_);
    ASSERT_EQ(run.Status, 0) << run.Err;
    ASSERT_EQ(run.Err, "") << "standard error carries only our own messages";
  }

  // The files of a folder of the test's folder, by name.
  std::vector<std::pair<std::string, std::string>> Files(const std::string& sub) const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(folder_.Path / sub)) {
      files.emplace_back(entry.path().filename().string(), testing::ReadFileBytes(entry.path().string()));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  testing::TTempFolder folder_;
};

// A movie and the runs at each thread count: enough that a fault seen in one
// run of 60 at the smallest movie shows in the whole test, and in several
// runs of the larger ones. Each its own test, so they run side by side.
struct TMovieCase {
  const char* Name;
  int Frames, Atoms, Runs;
  const char* Output;
};
const TMovieCase kMovies[] = {
    {"Frames3Atoms500Png", 3, 500, 30, "f-%03d.png"},
    {"Frames8Atoms100Png", 8, 100, 30, "f-%03d.png"},
    {"Frames60Atoms2000Bitmap", 60, 2000, 8, "f-%03d.bmp"},
};

class AllFramesThreadsTest : public RenderThreadsTest, public ::testing::WithParamInterface<TMovieCase> {};

TEST_P(AllFramesThreadsTest, EveryFrameMatchesOneThreadAtEveryThreadCount) {
  const TMovieCase& k = GetParam();
  folder_.Write("movie.xyz", Trajectory(k.Frames, k.Atoms));
  const auto args = [&](const std::string& sub) {
    return std::vector<std::string>{"--all-frames", "--width", "330", "--height", "269", "movie.xyz",
                                    sub + "/" + k.Output};
  };
  fs::create_directory(folder_.Path / "one");
  ASSERT_NO_FATAL_FAILURE(Run("1", args("one")));
  const auto expected = Files("one");
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(k.Frames));
  for (const std::string& threads : kThreadCounts) {
    SCOPED_TRACE("VANTREL_THREADS=" + threads);
    int wrongRuns = 0;
    std::string firstWrong;
    const int runs = Repeats(k.Runs);
    for (int run = 0; run < runs; ++run) {
      fs::create_directory(folder_.Path / "many");
      ASSERT_NO_FATAL_FAILURE(Run(threads, args("many")));
      const auto files = Files("many");
      ASSERT_EQ(files.size(), expected.size());
      for (std::size_t f = 0; f < files.size(); ++f) {
        if (files[f] == expected[f]) continue;
        if (firstWrong.empty()) firstWrong = files[f].first;
        ++wrongRuns;
        break;
      }
      fs::remove_all(folder_.Path / "many");
    }
    EXPECT_EQ(wrongRuns, 0) << "of " << runs << " runs; first wrong frame " << firstWrong;
  }
}

INSTANTIATE_TEST_SUITE_P(Movies, AllFramesThreadsTest, ::testing::ValuesIn(kMovies),
                         [](const ::testing::TestParamInfo<TMovieCase>& row) { return row.param.Name; });

// One picture of one frame or of every atom: the painter's threads alone.
TEST_F(RenderThreadsTest, OneFrameAndTheWholeFileMatchOneThread) {
  folder_.Write("movie.xyz", Trajectory(20, 3000));
  const std::vector<std::vector<std::string>> choices = {{"--frame", "2"}, {"--frame", "last"}, {}};
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.empty() ? "whole file" : choice.back());
    std::vector<std::string> args = choice;
    args.insert(args.end(), {"movie.xyz", "one.png"});
    ASSERT_NO_FATAL_FAILURE(Run("1", args));
    const std::string expected = testing::ReadFileBytes(folder_.File("one.png"));
    for (const std::string& threads : kThreadCounts) {
      SCOPED_TRACE("VANTREL_THREADS=" + threads);
      args.back() = "many.png";
      for (int run = 0; run < Repeats(4); ++run) {
        ASSERT_NO_FATAL_FAILURE(Run(threads, args));
        EXPECT_TRUE(testing::ReadFileBytes(folder_.File("many.png")) == expected) << "run " << run;
      }
    }
  }
}

// The calling thread, and so the programs it starts, kept to at most two cores.
class TTwoCores {
 public:
  TTwoCores() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &two);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof two, &two);
  }
  ~TTwoCores() { sched_setaffinity(0, sizeof before_, &before_); }
  TTwoCores(const TTwoCores&) = delete;
  TTwoCores& operator=(const TTwoCores&) = delete;

 private:
  cpu_set_t before_;
};

// More threads asked for than the process has cores: the same frames, and
// nothing on standard error (oneTBB would warn of the threads it withholds).
TEST_F(RenderThreadsTest, MoreThreadsThanCoresChangeNothing) {
  folder_.Write("movie.xyz", Trajectory(8, 100));
  const auto args = [](const std::string& sub) {
    return std::vector<std::string>{"--all-frames", "--width", "330", "--height", "269", "movie.xyz",
                                    sub + "/f-%03d.png"};
  };
  fs::create_directory(folder_.Path / "one");
  ASSERT_NO_FATAL_FAILURE(Run("1", args("one")));
  const TTwoCores twoCores;
  for (const std::string threads : {"3", "8", "1024"}) {
    SCOPED_TRACE("VANTREL_THREADS=" + threads);
    fs::create_directory(folder_.Path / "many");
    ASSERT_NO_FATAL_FAILURE(Run(threads, args("many")));
    EXPECT_TRUE(Files("many") == Files("one"));
    fs::remove_all(folder_.Path / "many");
  }
}

// A signal at a random moment of a movie written over an older one, at every
// thread count in turn: the folder then holds the old frames and, before them,
// a run of whole new ones; never a temporary name, nor a part of a frame.
// Tiny frames, so that most of the time goes to giving files their names. The
// moment is taken from the folder, once a random number of new frames are
// there (none: at once), so the signal lands among the frames being written
// however slowly a busy machine runs the program.
class SignalDuringMovieTest : public RenderThreadsTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringMovieTest, LeavesOnlyWholeNamedFrames) {
  const int signal = GetParam();
  constexpr int kFrames = 150;
  folder_.Write("movie.xyz", Trajectory(kFrames, 20));
  const auto args = [](const std::string& sub) {
    return std::vector<std::string>{"--all-frames", "--atom-size", "9", "--width", "50", "--height", "60",
                                    "movie.xyz", sub + "/f-%03d.png"};
  };
  fs::create_directory(folder_.Path / "one");
  ASSERT_NO_FATAL_FAILURE(Run("1", args("one")));
  const auto expected = Files("one");
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kFrames));

  const std::vector<std::string> threadCounts = {"1", "2", "3", "4", "8", ""};
  std::mt19937 random(static_cast<unsigned>(signal));
  // At most two thirds of the frames, so that many are still to come when the signal is sent.
  std::uniform_int_distribution<std::size_t> framesBefore(0, kFrames * 2 / 3);
  const int runs = kRepeatDivisor == 1 ? 50 : 12;
  int stoppedMidway = 0;
  for (int run = 0; run < runs; ++run) {
    const std::string& threads = threadCounts[static_cast<std::size_t>(run) % threadCounts.size()];
    const std::size_t before = framesBefore(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", VANTREL_THREADS=" + threads + ", signal after " +
                 std::to_string(before) + " new frames");
    fs::create_directory(folder_.Path / "many");
    for (const auto& [name, bytes] : expected) folder_.Write("many/" + name, "old");
    {
      std::vector<std::string> env;
      if (!threads.empty()) env.push_back("VANTREL_THREADS=" + threads);
      std::vector<std::string> command = args("many");
      command.insert(command.begin(), VANTREL_RENDER_TOOL);
      testing::TProgram program(command, env, folder_.Path, folder_.File(".err"));
      if (before > 0) {
        // Frames are named in order, each at once and whole: the frame before
        // the wanted one is new once it is no longer the 3 bytes "old".
        const fs::path last = folder_.Path / "many" / expected[before - 1].first;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code error;
        while (fs::file_size(last, error) == 3 && program.Running() && std::chrono::steady_clock::now() < deadline) {
        }
      }
      program.Signal(signal);
      const int status = program.Wait(std::chrono::seconds(20));
      ASSERT_NE(status, testing::TProgram::kTimedOut) << "still running 20 s after the signal";
      EXPECT_TRUE(status == 128 + signal || status == 0) << "status " << status << ": " << program.Err();
    }
    const auto files = Files("many");
    ASSERT_EQ(files.size(), expected.size()) << "a file too many or too few, first " << files.front().first;
    std::size_t replaced = 0;
    while (replaced < files.size() && files[replaced] == expected[replaced]) ++replaced;
    EXPECT_GE(replaced, before) << "new frames were there before the signal";
    for (std::size_t f = replaced; f < files.size(); ++f) {
      EXPECT_EQ(files[f].first, expected[f].first);
      EXPECT_EQ(files[f].second, "old") << files[f].first << " is neither the old file nor the whole new frame";
    }
    stoppedMidway += replaced > 0 && replaced < files.size();
    fs::remove_all(folder_.Path / "many");
  }
  // Else the signals missed the frames being written, and the test showed nothing.
  EXPECT_GE(stoppedMidway, runs / 2);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringMovieTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return row.param == SIGINT ? "Interrupt" : row.param == SIGTERM ? "Terminate" : "HangUp";
                         });

}  // namespace
}  // namespace vantrel
