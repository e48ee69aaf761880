#pragma once
// A video written by Debian's ffmpeg program, fed the frames in order as raw
// RGB through a pipe. ffmpeg writes into a TReplacingFile's new file, handed
// to it as an open descriptor: its name is a fixed "/proc/self/fd/3", so the
// output's own name never reaches ffmpeg's option or protocol parsing, and a
// run that fails or is killed (even by SIGKILL) leaves no partial video.
//
// Codecs: .mp4 H.264 (yuv420p, the frame padded white to an even size);
// .webm VP9 at constant quality; .mkv FFV1, lossless RGB; .gif a palette made
// for each frame, so nothing waits for the end of the movie.
//
// Messages (the run names the output on the line before), each an error of
// kind ProgramFailed:
//   ffmpeg not on PATH      "ffmpeg is not on PATH; videos need Debian's ffmpeg package: apt install ffmpeg"
//   spawn failed            "ffmpeg could not be started: <system error>"
//   ffmpeg failed           "ffmpeg could not write the video: exit status N" (or "signal N"),
//                           after ffmpeg's own messages, which go to standard error only then
// and those of TReplacingFile for the file itself.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/ReplacingFile.h"
#include "render/DrawingSurface.h"

namespace vantrel {

enum class TVideoFormat { Mp4, Matroska, WebM, Gif };

// The format an output name asks for by its ending (any case), if any.
std::optional<TVideoFormat> VideoFormatOfName(const std::string& name);

// The first executable `program` in the folders of PATH (execvp's default
// list when PATH is unset); empty when there is none.
std::string FindOnPath(const std::string& program);

struct TVideoSize {
  std::int32_t Width = 0, Height = 0;
};

// The size a frame of width x height is encoded at: even for H.264.
TVideoSize EncodedSize(TVideoFormat format, std::int32_t width, std::int32_t height);

// Packs width x height pixels (0xAARRGGBB, rows top down) as RGB bytes of
// the encoded size, the padding white: what one frame sends down the pipe.
void PackRgbFrame(const TPixel* pixels, std::int32_t width, std::int32_t height, TVideoSize encoded,
                  std::vector<std::uint8_t>& rgb);

// ffmpeg's arguments after the program's name, for frames of the encoded size.
std::vector<std::string> FfmpegArguments(TVideoFormat format, TVideoSize encoded, int fps);

class TVideoFile {
 public:
  // Finds ffmpeg, creates the new file beside path and starts ffmpeg.
  // showFailure writes ffmpeg's messages when it fails (after erasing a
  // progress line, say).
  TVideoFile(const std::string& path, TVideoFormat format, TVideoSize encoded, int fps,
             std::function<void(const std::string&)> showFailure);
  TVideoFile(const TVideoFile&) = delete;
  TVideoFile& operator=(const TVideoFile&) = delete;
  // Without Finish: ffmpeg is killed and waited for; the new file vanishes.
  ~TVideoFile();

  // One frame's packed bytes. A pipe closed by a failing ffmpeg raises its failure.
  void WriteFrame(const std::vector<std::uint8_t>& rgb);

  // Ends the input, waits for ffmpeg and, if it succeeded, gives the video
  // its name.
  void Finish();

 private:
  int WaitForFfmpeg();  // closes the pipe first; the wait status
  [[noreturn]] void FailWithFfmpegStatus(int status);
  void Stop();

  TReplacingFile file_;
  std::function<void(const std::string&)> showFailure_;
  int pipe_ = -1, log_ = -1;
  pid_t pid_ = -1;
};

}  // namespace vantrel
