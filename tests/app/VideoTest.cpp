// vantrel-render --all-frames into a video, through the real ffmpeg: the
// frames decoded again equal the PNG frames, the containers say what was
// asked, a failed or killed run leaves nothing, and the progress line shows
// only on a terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgressLine.h"
#include "tests/support/PngDecoder.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Frames of different shapes, so a frame out of place or drawn over another shows.
std::string Trajectory(int frames) {
  std::ostringstream text;
  for (int k = 0; k < frames; ++k) {
    text << "3\nframe " << k + 1 << "\n";
    text << "O " << 0.1 * k << " 0 0\nH 0.76 " << 0.59 - 0.05 * k << " 0.1\nC -0.76 0.59 " << -0.1 * k << "\n";
  }
  return text.str();
}

// Frames of many atoms, spread by a fixed pseudo-random sequence, so the
// painter shares each frame out among threads while frames are drawn side by side.
std::string CrowdedTrajectory(int frames, int atoms) {
  static constexpr const char* kNames[] = {"C", "H", "O", "N", "S"};
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / (1 << 24) * 10 - 5;
  };
  std::ostringstream text;
  for (int k = 0; k < frames; ++k) {
    text << atoms << "\nframe " << k + 1 << "\n";
    for (int i = 0; i < atoms; ++i) text << kNames[i % 5] << ' ' << next() << ' ' << next() << ' ' << next() << "\n";
  }
  return text.str();
}

struct TRun {
  int Status = -1;
  std::string Err;
};

enum class TErr { File, Terminal };

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override { Write("six.xyz", Trajectory(6)); }

  std::string Path(const std::string& name) const { return folder_.File(name); }
  void Write(const std::string& name, const std::string& text) const { folder_.Write(name, text); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A program started in the folder, with this process's PATH (where
  // vantrel-render finds ffmpeg) unless variables name another; standard error
  // goes to a file or to a terminal.
  struct TChild {
    std::unique_ptr<testing::TProgram> Program;
    int Terminal = -1;  // the terminal's other side, with TErr::Terminal
  };
  TChild Start(std::vector<std::string> args, std::vector<std::string> variables = {}, TErr err = TErr::File,
               int input = -1) const {
    if (std::none_of(variables.begin(), variables.end(), [](const std::string& v) { return v.starts_with("PATH="); })) {
      variables.push_back(std::string("PATH=") + std::getenv("PATH"));
    }
    TChild child;
    int terminal = -1;
    if (err == TErr::Terminal && openpty(&child.Terminal, &terminal, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no terminal";
    }
    const testing::TProgramStreams streams{.StdinFd = input, .StderrPath = Path(".err"), .StderrFd = terminal};
    child.Program = std::make_unique<testing::TProgram>(std::move(args), variables, folder_.Path, streams);
    if (terminal >= 0) close(terminal);
    return child;
  }

  TRun Finish(TChild child) const {
    TRun run;
    if (child.Terminal >= 0) {
      // Read until the last holder of the terminal closes it.
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(child.Terminal, buffer, sizeof buffer);
        if (n > 0) {
          run.Err.append(buffer, static_cast<std::size_t>(n));
        } else if (!(n < 0 && errno == EINTR)) {
          break;
        }
      }
      close(child.Terminal);
    }
    run.Status = child.Program->Wait();
    if (child.Terminal < 0) {
      run.Err = testing::ReadFileBytes(Path(".err"));
      fs::remove(Path(".err"));
    }
    return run;
  }

  TRun Render(std::vector<std::string> args, const std::vector<std::string>& variables = {},
              TErr err = TErr::File) const {
    args.insert(args.begin(), VANTREL_RENDER_TOOL);
    return Finish(Start(std::move(args), variables, err));
  }

  // A stand-in for ffmpeg, a shell script, in a folder of its own for PATH.
  std::string FakeFfmpeg(const std::string& name, const std::string& script) const {
    const std::string bin = Path(name);
    fs::create_directory(bin);
    Write(name + "/ffmpeg", "#!/bin/sh\n" + script);
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    return "PATH=" + bin + ":" + std::getenv("PATH");
  }

  // The output of a program, such as ffmpeg decoding a video.
  std::string Output(std::vector<std::string> args) const {
    const std::string out = Path(".out");
    args.push_back(out);
    const TRun run = Finish(Start(std::move(args)));
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::string bytes = testing::ReadFileBytes(out);
    fs::remove(out);
    return bytes;
  }

  // A video's frames as RGB bytes, decoded by ffmpeg.
  std::string DecodedFrames(const std::string& video) const {
    return Output({"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + Path(video), "-f", "rawvideo", "-pix_fmt",
                   "rgb24", "-y"});
  }

  testing::TTempFolder folder_;
};

std::string RgbOfPng(const std::string& path) {
  const std::string file = testing::ReadFileBytes(path);
  const testing::TDecodedPng png = testing::DecodePng({file.begin(), file.end()});
  EXPECT_EQ(png.Problem, "") << path;
  std::string rgb;
  for (const std::uint32_t p : png.Pixels) {
    rgb += static_cast<char>(p >> 16);
    rgb += static_cast<char>(p >> 8);
    rgb += static_cast<char>(p);
  }
  return rgb;
}

// The drawing is 291 x 201, odd both ways, which only H.264 pads.
const std::vector<std::string> kOddDrawing = {"--width", "301", "--height", "230"};

TEST_F(VideoTest, LosslessVideoHoldsThePngFramesAtEveryThreadCount) {
  Write("crowded.xyz", CrowdedTrajectory(6, 3000));
  std::vector<std::string> args = {VANTREL_RENDER_TOOL, "--all-frames", "--atom-size", "9"};
  args.insert(args.end(), kOddDrawing.begin(), kOddDrawing.end());
  args.push_back("crowded.xyz");
  std::vector<std::string> png = args;
  png.push_back("f%d.png");
  ASSERT_EQ(Finish(Start(png, {"VANTREL_THREADS=1"})).Status, 0);
  std::string frames;
  for (const char* name : {"f1.png", "f2.png", "f3.png", "f4.png", "f5.png", "f6.png"}) frames += RgbOfPng(Path(name));
  ASSERT_EQ(frames.size(), 6u * 291 * 201 * 3);

  for (const char* threads : {"1", "2", "3", "0"}) {  // 0: every core
    SCOPED_TRACE(threads);
    std::vector<std::string> mkv = args;
    mkv.push_back("MOVIE.MKV");
    const TRun run = Finish(Start(mkv, {std::string("VANTREL_THREADS=") + threads}));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "") << "ffmpeg's messages only when it fails";
    EXPECT_TRUE(DecodedFrames("MOVIE.MKV") == frames) << "the frames differ";
  }
}

// Each container holds every frame at the rate asked, at the drawing's size
// or, for H.264, padded white to the next even size. The output's name is
// never read by ffmpeg, not even one that looks like its protocol.
TEST_F(VideoTest, VideosHaveTheFramesSizeAndRateAsked) {
  struct Case {
    std::string output;
    std::vector<std::string> options;
    std::string codec, size, rate;
  };
  const Case cases[] = {
      {"pipe:1.mp4", {"--fps", "12"}, "h264", "292,202", "12/1"},
      {"movie.mp4", {}, "h264", "292,202", "25/1"},
      {"movie.webm", {"--fps=30"}, "vp9", "291,201", "30/1"},
      {"movie.gif", {"--fps", "10"}, "gif", "291,201", "10/1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.output);
    std::vector<std::string> args = {"--all-frames"};
    args.insert(args.end(), kOddDrawing.begin(), kOddDrawing.end());
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.insert(args.end(), {"six.xyz", k.output});
    const TRun run = Render(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::string probe =
        Output({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "csv=p=0", "file:" + Path(k.output),
                "-o"});
    EXPECT_EQ(probe, k.codec + "," + k.size + "," + k.rate + ",6\n");
    fs::remove(Path(k.output));
  }
  // The padding is white: the last column and row of the first frame.
  ASSERT_EQ(Render({"--all-frames", "--width", "301", "--height", "230", "six.xyz", "movie.mp4"}).Status, 0);
  const std::string rgb = DecodedFrames("movie.mp4");
  ASSERT_EQ(rgb.size(), 6u * 292 * 202 * 3);
  for (int y = 0; y < 202; ++y) {
    for (int x = 0; x < 292; ++x) {
      if (x != 291 && y != 201) continue;
      const auto at = (static_cast<std::size_t>(y) * 292 + static_cast<std::size_t>(x)) * 3;
      for (int c = 0; c < 3; ++c) ASSERT_GE(static_cast<unsigned char>(rgb[at + c]), 240) << x << "," << y;
    }
  }
}

// ffmpeg missing, ffmpeg failing (its own messages then shown before the
// run's), ffmpeg killed midway, and the run itself killed midway: never a
// video, never a temporary, and an old video stays as it was.
TEST_F(VideoTest, FailedOrKilledRunsLeaveNoVideo) {
  Write("old.mp4", "old video");
  const auto videoLines = [](const TRun& run) {
    std::vector<std::string> lines;
    std::istringstream in(run.Err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const TRun missing = Render({"--all-frames", "six.xyz", "old.mp4"}, {"PATH=" + Path("nowhere")});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(videoLines(missing),
            (std::vector<std::string>{"vantrel-render: old.mp4",
                                      "ffmpeg is not on PATH; videos need Debian's ffmpeg package: apt install ffmpeg."}));

  const TRun failing = Render({"--all-frames", "six.xyz", "old.mp4"},
                              {FakeFfmpeg("failing", "cat >/dev/null\necho 'Unknown encoder' >&2\nexit 3\n")});
  EXPECT_EQ(failing.Status, 1);
  EXPECT_EQ(videoLines(failing), (std::vector<std::string>{"Unknown encoder", "vantrel-render: old.mp4",
                                                           "ffmpeg could not write the video: exit status 3."}));

  const TRun dying = Render({"--all-frames", "six.xyz", "old.mp4"}, {FakeFfmpeg("dying", "kill -9 $$\n")});
  EXPECT_EQ(dying.Status, 1);
  EXPECT_EQ(videoLines(dying).back(), "ffmpeg could not write the video: signal 9.");
  EXPECT_EQ(Names(), (std::vector<std::string>{"dying", "failing", "old.mp4", "six.xyz"}));
  EXPECT_EQ(testing::ReadFileBytes(Path("old.mp4")), "old video");

  // A run long enough to be killed while ffmpeg encodes: the progress line,
  // forced into the error file, tells when the frames flow.
  Write("long.xyz", Trajectory(400));
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    TChild child = Start({VANTREL_RENDER_TOOL, "--progress", "--all-frames", "long.xyz", "old.mp4"});
    const pid_t pid = child.Program->Pid();
    for (int wait = 0; wait < 1000 && testing::ReadFileBytes(Path(".err")).find("frame ") == std::string::npos; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(testing::ReadFileBytes(Path(".err")).find("frame "), std::string::npos) << "the frames never started";
    // ffmpeg outlives the run by a moment: wait for it too before looking.
    std::string children =
        testing::ReadFileBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    child.Program->Signal(signal);
    EXPECT_EQ(Finish(std::move(child)).Status, 128 + signal);
    const pid_t ffmpeg = static_cast<pid_t>(std::atoi(children.c_str()));
    ASSERT_GT(ffmpeg, 0) << "no ffmpeg was running";
    for (int wait = 0; wait < 1000 && kill(ffmpeg, 0) == 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"dying", "failing", "long.xyz", "old.mp4", "six.xyz"}));
    EXPECT_EQ(testing::ReadFileBytes(Path("old.mp4")), "old video");
  }
}

// The line shows on a terminal, where it is erased at the end, and never in
// a file unless forced; short runs never show it. A stand-in ffmpeg that takes
// most of a second makes the run long.
TEST_F(VideoTest, ProgressLineOnlyOnATerminal) {
  const std::string slow = FakeFfmpeg("slow", "cat >/dev/null\nsleep 0.7\n");
  const std::vector<std::string> args = {"--all-frames", "six.xyz", "movie.mp4"};
  std::vector<std::string> forced = args, unforced = args;
  forced.insert(forced.begin(), "--progress");
  unforced.insert(unforced.begin(), "--no-progress");
  struct Case {
    std::string name;
    std::vector<std::string> args, variables;
    TErr err;
    bool shown;
  };
  const Case cases[] = {
      {"terminal", args, {slow}, TErr::Terminal, true},
      {"file", args, {slow}, TErr::File, false},
      {"file, --progress", forced, {slow}, TErr::File, true},
      {"terminal, --no-progress", unforced, {slow}, TErr::Terminal, false},
      {"terminal, a short run", {"six.xyz", "one.png"}, {}, TErr::Terminal, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const TRun run = Render(k.args, k.variables, k.err);
    ASSERT_EQ(run.Status, 0) << run.Err;
    if (k.shown) {
      EXPECT_NE(run.Err.find("\rframe 6 of 6, "), std::string::npos) << run.Err;
      EXPECT_TRUE(run.Err.ends_with("\r\x1b[K")) << "the line must be erased: " << run.Err;
    } else {
      EXPECT_EQ(run.Err, "");
    }
  }
}

// While a slow stream is read, the line counts its bytes; its size is not known.
TEST_F(VideoTest, ProgressLineCountsTheBytesOfAStream) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  TChild child = Start({VANTREL_RENDER_TOOL, "-", "out.png"}, {}, TErr::Terminal, ends[0]);
  close(ends[0]);
  const std::string first = "3\nwater\nO 0.0 0.0 0.0\n", rest = "H 0.76 0.59 0.1\nH -0.76 0.59 -0.1\n";
  ASSERT_EQ(write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_EQ(write(ends[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(ends[1]);
  const TRun run = Finish(std::move(child));
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("\rread 22 B, "), std::string::npos) << run.Err;
  EXPECT_TRUE(run.Err.ends_with("\r\x1b[K")) << run.Err;
}

TEST(ProgressTextTest, TellsCountsRateAndTimeLeft) {
  struct Case {
    std::uint64_t bytes, bytesTotal, frames, framesTotal;
    double seconds, frameSeconds;
    std::string text;
  };
  const Case cases[] = {
      {10'000'000, 40'000'000, 0, 0, 2, 0, "read 10 MB of 40 MB, 5.0 MB/s, 6 s left"},
      {2'500'000'000, 0, 0, 0, 10, 0, "read 2.5 GB, 250 MB/s"},
      {300'000, 0, 0, 0, 0, 0, "read 300 kB"},
      {999, 0, 0, 0, 2, 0, "read 999 B, 499 B/s"},
      {9'000'000, 3'000'000, 0, 0, 3, 0, "read 9.0 MB, 3.0 MB/s"},  // compressed, or grown
      {1, 1, 50, 200, 9, 5, "frame 50 of 200, 10 frames/s, 15 s left"},
      {1, 1, 3, 12'345, 9, 2, "frame 3 of 12,345, 1.5 frames/s, 2 h 17 min left"},
      {1, 1, 0, 1'000, 1, 0.5, "frame 0 of 1,000"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(ProgressText(k.bytes, k.bytesTotal, k.frames, k.framesTotal, k.seconds, k.frameSeconds), k.text);
  }
}

TEST_F(VideoTest, UsageErrorsNameTheProblem) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {{"six.xyz", "a.mp4"}, "a video holds every frame: 'a.mp4' needs --all-frames"},
      {{"--fps", "0", "--all-frames", "six.xyz", "a.mp4"},
       "option '--fps' takes a whole number of frames per second from 1 to 1000, not '0'"},
      {{"--fps", "2.5", "--all-frames", "six.xyz", "a.webm"},
       "option '--fps' takes a whole number of frames per second from 1 to 1000, not '2.5'"},
      {{"--fps", "30", "--all-frames", "six.xyz", "a%d.png"},
       "--fps is for videos (--all-frames, OUTPUT ending in .mp4, .mkv, .webm or .gif)"},
      {{"--format", "png", "--all-frames", "six.xyz", "a.gif"},
       "--format, --png-level, --transparent and --bpp are for pictures: ffmpeg encodes a video"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.problem);
    const TRun run = Render(k.args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), "vantrel-render: " + k.problem);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"six.xyz"}));
}

}  // namespace
}  // namespace vantrel
