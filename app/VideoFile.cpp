#include "app/VideoFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/Error.h"

// POSIX leaves this declaration to the program; posix_spawn passes the environment on to ffmpeg.
extern char** environ;

namespace vantrel {
namespace {

// Where ffmpeg finds the new file: the descriptor it is handed as 3.
constexpr int kOutputDescriptor = 3;

// ffmpeg's failures are a kind of their own: a caller may show its log with them.
[[noreturn]] void FailFfmpeg(const std::string& message) { Fail(TErrorKind::ProgramFailed, message); }

// The ending must be given in lower case, as only the name's letters are folded. Folding just A to
// Z keeps the answer independent of the locale.
bool EndsWithLower(const std::string& name, const char* ending) {
  const std::size_t n = std::strlen(ending);
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// ffmpeg's muxer name for each format: the file's name never says it.
const char* MuxerOf(TVideoFormat format) {
  switch (format) {
    case TVideoFormat::Mp4: return "mp4";
    case TVideoFormat::Matroska: return "matroska";
    case TVideoFormat::WebM: return "webm";
    case TVideoFormat::Gif: return "gif";
  }
  return "";
}

// Setting fd to -1 makes a second call harmless: the number may by then belong to another open
// file.
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Everything ffmpeg wrote to its log, from the start.
std::string ReadLog(int fd) {
  std::string log;
  char buffer[4096];
  // ffmpeg's standard error is a duplicate of this descriptor and shares its file offset, which
  // its writes have moved to the end. pread with its own offset starts at 0 regardless.
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n > 0) {
      log.append(buffer, static_cast<std::size_t>(n));
      at += n;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return log;
}

}  // namespace

std::optional<TVideoFormat> VideoFormatOfName(const std::string& name) {
  if (EndsWithLower(name, ".mp4")) return TVideoFormat::Mp4;
  if (EndsWithLower(name, ".mkv")) return TVideoFormat::Matroska;
  if (EndsWithLower(name, ".webm")) return TVideoFormat::WebM;
  if (EndsWithLower(name, ".gif")) return TVideoFormat::Gif;
  return std::nullopt;
}

// Returns an empty string when no folder holds the program.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  // at may equal the size, so that a trailing colon still counts as an empty entry: in "/bin:" the
  // second round starts at 5, the size, and looks in the current folder.
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    // An empty entry is the current folder, as for execvp.
    const std::string folder = end == at ? "." : folders.substr(at, end - at);
    const std::string candidate = folder + "/" + program;
    struct stat info {};
    // A folder can pass the X_OK test too, hence the check for a regular file.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    at = end + 1;
  }
  return {};
}

// For Mp4, 101 x 75 becomes 102 x 76; PackRgbFrame fills the added column and row with white.
TVideoSize EncodedSize(TVideoFormat format, std::int32_t width, std::int32_t height) {
  if (format != TVideoFormat::Mp4) return {width, height};
  // yuv420p halves the chroma both ways, and libx264 wants whole pairs.
  return {width + (width & 1), height + (height & 1)};
}

// The encoded size must not be below the drawn one: the padding is an unsigned difference and
// would wrap around.
void PackRgbFrame(const TPixel* pixels, std::int32_t width, std::int32_t height, TVideoSize encoded,
                  std::vector<std::uint8_t>& rgb) {
  const auto encodedWidth = static_cast<std::size_t>(encoded.Width);
  const std::size_t rowBytes = encodedWidth * 3, drawnBytes = static_cast<std::size_t>(width) * 3;
  // Every byte is written, so a buffer handed back by an earlier frame needs no clearing.
  rgb.resize(rowBytes * static_cast<std::size_t>(encoded.Height));
  for (std::int32_t y = 0; y < height; ++y) {
    const TPixel* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * rowBytes;
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
      out[0] = static_cast<std::uint8_t>(row[x] >> 16);
      out[1] = static_cast<std::uint8_t>(row[x] >> 8);
      out[2] = static_cast<std::uint8_t>(row[x]);
    }
    // With 101 pixels drawn and 102 encoded, a row has 306 bytes, 303 of them drawn, and the last
    // 3 become one white pixel.
    std::fill(out, out + (rowBytes - drawnBytes), std::uint8_t{0xFF});
  }
  std::fill(rgb.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(height)), rgb.end(),
            std::uint8_t{0xFF});
}

// Order matters to ffmpeg: options before -i describe the input, those after it the output. The
// raw stream cannot tell its pixel format, size or rate, so all three are spelled out.
std::vector<std::string> FfmpegArguments(TVideoFormat format, TVideoSize encoded, int fps) {
  std::vector<std::string> args = {
      "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
      "-f", "rawvideo", "-pix_fmt", "rgb24",
      "-video_size", std::to_string(encoded.Width) + "x" + std::to_string(encoded.Height),
      "-framerate", std::to_string(fps), "-i", "pipe:0"};
  switch (format) {
    case TVideoFormat::Mp4:
      args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
      break;
    case TVideoFormat::WebM:
      // For VP9, -crf sets a constant quality only together with a bit rate of 0; otherwise the
      // rate acts as a limit.
      args.insert(args.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "32", "-b:v", "0",
                               "-row-mt", "1"});
      break;
    case TVideoFormat::Matroska:
      // bgr0 holds rgb24 exactly; FFV1's level 3 codes slices on every core.
      args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0"});
      break;
    case TVideoFormat::Gif:
      // The frames are split because one copy yields the palettes and the other is drawn with
      // them. Both filters work per frame: single makes a palette for each frame, and new=1 takes
      // up the new one each time.
      args.insert(args.end(), {"-vf", "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1",
                               "-c:v", "gif"});
      break;
  }
  // The file exists already (empty): -y lets ffmpeg open it.
  args.insert(args.end(), {"-f", MuxerOf(format), "-y", "file:/proc/self/fd/" + std::to_string(kOutputDescriptor)});
  return args;
}

TVideoFile::TVideoFile(const std::string& path, TVideoFormat format, TVideoSize encoded, int fps,
                       std::function<void(const std::string&)> showFailure)
    : file_(path), showFailure_(std::move(showFailure)) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) FailFfmpeg("ffmpeg is not on PATH; videos need Debian's ffmpeg package: apt install ffmpeg");
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) FailFfmpeg(std::string("ffmpeg could not be started: ") + std::strerror(errno));
  pipe_ = ends[1];
  // Room for a good part of a frame, so ffmpeg and the drawing wait on each other less.
  fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
  // The log lies in memory, read only if ffmpeg fails.
  log_ = memfd_create("ffmpeg-log", MFD_CLOEXEC);

  std::vector<std::string> args = FfmpegArguments(format, encoded, fps);
  args.insert(args.begin(), ffmpeg);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (log_ >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log_, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Last, as the descriptor it lands on may be one of those above.
  posix_spawn_file_actions_adddup2(&actions, file_.Descriptor(), kOutputDescriptor);
  // What this program ignores (a closed pipe) ffmpeg should not.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int spawned = posix_spawn(&pid_, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (spawned != 0) {
    pid_ = -1;
    CloseIfOpen(pipe_);
    CloseIfOpen(log_);
    FailFfmpeg(std::string("ffmpeg could not be started: ") + std::strerror(spawned));
  }
}

TVideoFile::~TVideoFile() { Stop(); }

// Kills an ffmpeg still running and reaps it, so no zombie remains. As the destructor's body runs
// before members are destroyed, ffmpeg is gone by the time file_ is. After Finish, pid_ is -1 and
// nothing is killed.
void TVideoFile::Stop() {
  CloseIfOpen(pipe_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  CloseIfOpen(log_);
}

void TVideoFile::WriteFrame(const std::vector<std::uint8_t>& rgb) {
  const std::uint8_t* at = rgb.data();
  std::size_t left = rgb.size();
  while (left > 0) {
    // A pipe may take only part of a frame, so the loop goes on from where the write stopped. A
    // closed pipe shows up as an error here only while SIGPIPE is ignored, as main arranges.
    const ssize_t n = write(pipe_, at, left);
    if (n > 0) {
      at += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // ffmpeg stopped reading: its exit says why.
      FailWithFfmpegStatus(WaitForFfmpeg());
    }
  }
}

// The pipe must be closed before the wait: ffmpeg reads until the end of its input, and both sides
// would wait forever. Clearing pid_ keeps Stop from signalling a number the system may have given
// to another process.
int TVideoFile::WaitForFfmpeg() {
  CloseIfOpen(pipe_);  // the end of the frames
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

void TVideoFile::FailWithFfmpegStatus(int status) {
  if (log_ >= 0 && showFailure_) showFailure_(ReadLog(log_));
  CloseIfOpen(log_);
  if (WIFSIGNALED(status)) FailFfmpeg("ffmpeg could not write the video: signal " + std::to_string(WTERMSIG(status)));
  FailFfmpeg("ffmpeg could not write the video: exit status " + std::to_string(WEXITSTATUS(status)));
}

// The commit comes last and only after exit status 0, so a failed encoding is not committed under
// the output's name.
void TVideoFile::Finish() {
  const int status = WaitForFfmpeg();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) FailWithFfmpegStatus(status);
  CloseIfOpen(log_);
  file_.Commit();
}

}  // namespace vantrel
