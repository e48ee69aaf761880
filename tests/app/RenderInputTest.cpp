// vantrel-render's INPUT in every form a user hands it: a file, standard
// input from a file or a pipe, /dev/stdin, a process substitution's
// /dev/fd/N, a FIFO, and each of them compressed. Every form draws the plain
// file's picture, byte for byte, on 1, 2, 3 and every thread.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/InputScale.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Copies a file into fd from a thread of its own, then closes fd.
class TWriter {
 public:
  TWriter(int fd, std::string path)
      : Thread_([fd, path = std::move(path)] {
          const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
          std::vector<char> block(std::size_t{64} << 10);
          ssize_t got = 0;
          while (in >= 0 && (got = ::read(in, block.data(), block.size())) > 0) {
            for (ssize_t at = 0; at < got;) {
              const ssize_t n = ::write(fd, block.data() + at, static_cast<std::size_t>(got - at));
              if (n <= 0) break;
              at += n;
            }
          }
          if (in >= 0) ::close(in);
          ::close(fd);
        }) {}
  ~TWriter() { Thread_.join(); }

 private:
  std::thread Thread_;
};

using testing::TProgramRun;
using testing::TProgramStreams;

class RenderInputTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.File(name); }
  std::string Read(const std::string& name) const { return testing::ReadFileBytes(Path(name)); }

  void Shell(const std::string& command) const {
    const std::string line = "cd '" + folder_.Path.string() + "' && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

  // threads: VANTREL_THREADS, 0 for every core.
  TProgramRun Run(std::vector<std::string> args, int threads, const TProgramStreams& streams = {}) const {
    args.insert(args.begin(), VANTREL_RENDER_TOOL);
    std::vector<std::string> variables;
    if (threads > 0) variables.push_back("VANTREL_THREADS=" + std::to_string(threads));
    return testing::RunProgram(args, variables, folder_, streams);
  }

  // Runs with standard input (or descriptor 3) the read end of a pipe that a
  // thread fills with the file's bytes.
  TProgramRun RunPiped(const std::vector<std::string>& args, int threads, const std::string& file,
                       bool onFd3 = false) const {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    TProgramRun run;
    {
      const TWriter writer(ends[1], Path(file));
      TProgramStreams streams;
      (onFd3 ? streams.Fd3 : streams.StdinFd) = ends[0];
      run = Run(args, threads, streams);
      ::close(ends[0]);
    }
    return run;
  }

  testing::TTempFolder folder_;
};

// A molecule of atoms spread at random, as frames of the given size: large
// enough that a read takes several windows on one thread.
std::string Molecule(int atoms, int frameAtoms) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-40.0, 40.0);
  const char* const names[] = {"C", "H", "O", "N", "S"};
  std::string text;
  for (int i = 0; i < atoms; ++i) {
    if (i % frameAtoms == 0) text += std::to_string(frameAtoms) + "\nframe\n";
    char line[96];
    std::snprintf(line, sizeof line, "%s %.5f %.5f %.5f\n", names[i % 5], coordinate(random), coordinate(random),
                  coordinate(random));
    text += line;
  }
  return text;
}

const char* const kCompressors[][2] = {{"gzip", "gz"}, {"xz", "xz"}, {"zstd -q", "zst"}, {"bzip2", "bz2"}};

// At each thread count (0: every core) a test of its own, so they run side by side.
class EveryFormOfInputTest : public RenderInputTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryFormOfInputTest, DrawsThePlainFilesPicture) {
  const int threads = GetParam();
  folder_.Write("plain.xyz", Molecule(40000, 40000));
  Shell("head -c 1000000 plain.xyz > a && tail -c +1000001 plain.xyz > b && (gzip -c a; gzip -c b) > two.xyz.gz");
  for (const auto& compressor : kCompressors) Shell(std::string(compressor[0]) + " -k plain.xyz");
  const std::string fifo = Path("fifo.xyz");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  ASSERT_EQ(Run({"plain.xyz", "plain.png"}, threads).Status, 0);
  const std::string expected = Read("plain.png");
  const auto check = [&](const std::string& form, const TProgramRun& run) {
    EXPECT_EQ(run.Status, 0) << form << ": " << run.Err;
    EXPECT_EQ(Read("out.png"), expected) << form;
    fs::remove(Path("out.png"));
  };
  check("- from a file", Run({"-", "out.png"}, threads, {.StdinPath = Path("plain.xyz")}));
  check("- from a pipe", RunPiped({"-", "out.png"}, threads, "plain.xyz"));
  check("/dev/stdin from a pipe", RunPiped({"/dev/stdin", "out.png"}, threads, "plain.xyz"));
  check("/dev/fd/3", RunPiped({"/dev/fd/3", "out.png"}, threads, "plain.xyz", true));
  {
    // A reader of the test's own keeps the bytes in the FIFO however soon
    // the writer is done.
    const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const TWriter writer(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC), Path("plain.xyz"));
    check("a FIFO", Run({"fifo.xyz", "out.png"}, threads));
    ::close(keeper);
  }
  check("concatenated gzip", Run({"two.xyz.gz", "out.png"}, threads));
  for (const auto& compressor : kCompressors) {
    const std::string name = std::string("plain.xyz.") + compressor[1];
    check(name, Run({name, "out.png"}, threads));
    check(name + " piped", RunPiped({"-", "out.png"}, threads, name));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, EveryFormOfInputTest, ::testing::Values(1, 2, 3, 0),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return row.param == 0 ? std::string("EveryCore") : std::to_string(row.param);
                         });

TEST_F(RenderInputTest, ErrorsNameTheInputAndTheLineOfTheText) {
  folder_.Write("bad.xyz", "3\ntitle\nC 0 0 0\nC 1 x 0\n");
  folder_.Write("plain.xyz", Molecule(100000, 100000));
  Shell("gzip -k bad.xyz && gzip -c plain.xyz > plain.xyz.gz && head -c 200000 plain.xyz.gz > cut.xyz.gz");
  const std::string packed = Read("plain.xyz.gz");
  std::string flipped = packed;
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
  folder_.Write("flipped.xyz.gz", flipped);
  const std::string fifo = Path("no-writer.xyz");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct TCase {
    std::vector<std::string> Args;
    std::string Stdin;
    std::string Where, Message;  // Where: the first line's start
  };
  const TCase cases[] = {
      {{"bad.xyz.gz"}, "", "vantrel-render: bad.xyz.gz: line 4", "'x' is not a valid floating point value."},
      {{"-"}, "bad.xyz.gz", "vantrel-render: standard input: line 4", "'x' is not a valid floating point value."},
      {{"cut.xyz.gz"}, "", "vantrel-render: cut.xyz.gz: line ", "The gzip data is cut short."},
      {{"-"}, "cut.xyz.gz", "vantrel-render: standard input: line ", "The gzip data is cut short."},
      {{"flipped.xyz.gz"}, "", "vantrel-render: flipped.xyz.gz: line ", "The gzip data is damaged."},
      // No program writes: an empty input at once, never a wait.
      {{"no-writer.xyz"}, "", "vantrel-render: no-writer.xyz: no atom line (exactly four fields): the input is empty",
       "Floating point division by zero."},
      {{"--frame", "2", "-"}, "plain.xyz.gz", "vantrel-render: standard input", "The file has 1 frame, not 2."},
  };
  for (const TCase& c : cases) {
    for (const int threads : {1, 0}) {
      SCOPED_TRACE(c.Args.back() + " < " + c.Stdin + ", threads " + std::to_string(threads));
      std::vector<std::string> args = c.Args;
      args.push_back("out.png");
      const TProgramRun run = Run(args, threads, {.StdinPath = c.Stdin.empty() ? "/dev/null" : Path(c.Stdin)});
      EXPECT_EQ(run.Status, 1);
      EXPECT_TRUE(run.FirstErrLine().starts_with(c.Where)) << run.Err;
      EXPECT_EQ(run.LastErrLine(), c.Message);
      EXPECT_FALSE(fs::exists(Path("out.png")));
    }
  }
}

// Typing an .xyz file is no use: a terminal on standard input is a usage
// error at once, never a wait.
TEST_F(RenderInputTest, StandardInputFromATerminalIsAUsageError) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const TProgramRun run = Run({"-", "out.png"}, 0, {.StdinPath = ::ptsname(terminal)});
  ::close(terminal);
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.FirstErrLine(), "vantrel-render: standard input is a terminal: pipe INPUT in, or name a file");
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

// Every frame must be seen before the first picture of a movie, --frame last
// or --fit: a stream is kept as the store keeps a file's atoms, never as its
// text, so its peak memory is that of reading the file.
TEST_F(RenderInputTest, WholeInputOptionsWorkOnStreamsWithTheFilesMemory) {
  folder_.Write("movie.xyz", Molecule(3000, 1000));
  for (const int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(Run({"--all-frames", "--fit", "movie.xyz", "file-%d.png"}, threads).Status, 0);
    ASSERT_EQ(RunPiped({"--all-frames", "--fit", "-", "pipe-%d.png"}, threads, "movie.xyz").Status, 0);
    for (const char* frame : {"1", "2", "3"}) {
      EXPECT_EQ(Read(std::string("pipe-") + frame + ".png"), Read(std::string("file-") + frame + ".png")) << frame;
    }
  }

  // 60 MB of text, 36 MB of atoms in the store (a fifth under the
  // sanitizers, whose quarantine keeps every store the doubling let go). A
  // process's peak memory starts from the peak of the one that spawned it:
  // the test's own is brought down to what it holds now.
  folder_.Write("large.xyz", Molecule(static_cast<int>(testing::Scaled(1500000)), 1000));
  std::ofstream("/proc/self/clear_refs") << "5";
  const TProgramRun file = Run({"--frame", "last", "large.xyz", "file.png"}, 0);
  const TProgramRun piped = RunPiped({"--frame", "last", "-", "pipe.png"}, 0, "large.xyz");
  ASSERT_EQ(file.Status, 0);
  ASSERT_EQ(piped.Status, 0);
  EXPECT_EQ(Read("pipe.png"), Read("file.png"));
  RecordProperty("FilePeakKb", std::to_string(file.PeakKb));
  RecordProperty("PipePeakKb", std::to_string(piped.PeakKb));
  // The pipe's windows, which a file's size would have made smaller, and the
  // store grown by doubling rather than reserved at once.
  EXPECT_LT(piped.PeakKb, file.PeakKb + 48 * 1024);
}

}  // namespace
}  // namespace vantrel
