/*
 * Turns pixels into files on disk, either one picture handed over from Python or a run of drawn
 * frames. Both entry points settle paths, formats and input atoms while they hold the GIL, then
 * draw, encode and write inside WithoutGil. A failure there travels as a TError and becomes a
 * Python exception only in the catch block, once the GIL is held again. Frames are encoded side by
 * side but delivered in frame order, so the delivering step is where errors surface and files take
 * their names.
 */
#include "python/PictureFiles.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/FileNamePattern.h"
#include "app/VideoFile.h"
#include "core/Error.h"
#include "io/BitmapFile.h"
#include "io/ByteSink.h"
#include "io/PngFile.h"
#include "io/ReplacingFile.h"
#include "python/Arguments.h"
#include "python/Exceptions.h"
#include "python/Image.h"
#include "python/InputAtoms.h"

namespace vantrel {
namespace {

enum class TFileFormat { Png, Bmp };

// Only text is folded to lower case, and only its ASCII letters, so ending must be given in lower
// case. For "A.PNG" and ".png" the comparison starts at index 5 - 4 = 1.
bool EndsWithNoCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = text[text.size() - ending.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// A given format wins over the name's ending and must match exactly: 'PNG' is refused as a format,
// while a path ending in .PNG is accepted.
TFileFormat FormatOf(const std::string& path, py::handle format) {
  if (!format.is_none()) {
    const std::string name = py::str(format);
    if (name == "png") return TFileFormat::Png;
    if (name == "bmp") return TFileFormat::Bmp;
    Raise(PyExc_ValueError, "format must be 'png' or 'bmp', not " + std::string(py::repr(format)));
  }
  if (EndsWithNoCase(path, ".png")) return TFileFormat::Png;
  if (EndsWithNoCase(path, ".bmp")) return TFileFormat::Bmp;
  Raise(PyExc_ValueError, "the file name must end in .png or .bmp, or format must say which: " + path);
}

// vantrel-render's defaults: PNG at level 1, bitmaps of 32 bits a pixel.
void WritePicture(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height, TFileFormat format) {
  if (format == TFileFormat::Png) {
    WritePng(sink, pixels, width, height, TPngOptions{});
  } else {
    // Save checks the bitmap's size with the same 32 bits, so the two values must change together.
    WriteBitmap(sink, pixels, width, height, 32);
  }
}

// Every frame in order into a video through ffmpeg, as vantrel-render
// --all-frames writes one; nothing is left when it fails.
void WriteVideo(const TPictureRun& run, const std::string& path, TVideoFormat format, int fps, std::string& ffmpegLog) {
  At(path, [&] {
    const TVideoSize encoded = EncodedSize(format, run.Width(), run.Height());
    TVideoFile video(path, format, encoded, fps, [&](const std::string& log) { ffmpegLog = log; });
    run.DrawAll(
        [&](std::size_t, const TRasterSurface& surface, TDrawnFrame& frame) {
          // The encoded size can differ from the surface's, so both are passed and the packed
          // frame has the size the video was opened with.
          PackRgbFrame(surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), encoded, frame.Rgb);
        },
        [&](TDrawnFrame& frame) {
          // An error caught while this frame was drawn or encoded is raised here, in frame order
          // and inside At, before its bytes could reach the video.
          if (frame.Error) std::rethrow_exception(frame.Error);
          video.WriteFrame(frame.Rgb);
        });
    video.Finish();
  });
}

// Every frame into its own file, named by pattern. Encoded and synced side by
// side; the files take their names in frame order and the folders are synced
// once, at the end.
void WriteFrameFiles(const TPictureRun& run, const TFileNamePattern& pattern, TFileFormat format) {
  std::set<std::string> folders;
  run.DrawAll(
      [&](std::size_t k, const TRasterSurface& surface, TDrawnFrame& frame) {
        // Frames count from 0 but file names from 1: frame 0 with movie-%04d.png becomes
        // movie-0001.png.
        frame.Path = pattern.Format(k + 1);
        frame.File = std::make_unique<TReplacingFile>(frame.Path);
        WritePicture(*frame.File, surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), format);
        frame.File->Sync();
      },
      [&](TDrawnFrame& frame) {
        At(frame.Path, [&] {
          if (frame.Error) std::rethrow_exception(frame.Error);
          // False leaves the folder's sync to the loop at the end, which visits each distinct
          // folder once however many frames it holds.
          frame.File->Commit(false);
        });
        folders.insert(frame.File->Folder());
        frame.File.reset();
      });
  for (const std::string& folder : folders) At(folder, [&] { SyncFolder(folder); });
}

}  // namespace

void Save(py::handle image, py::handle pathObject, py::handle formatObject) {
  const std::string path = PathOf(pathObject);
  const TFileFormat format = FormatOf(path, formatObject);
  std::int32_t width = 0, height = 0;
  const std::vector<TPixel> pixels = PixelsOf(image, width, height);
  try {
    WithoutGil([&] {
      // Refused before the file is touched.
      if (format == TFileFormat::Bmp) BitmapFileSize(width, height, 32);
      if (width < 1 || height < 1) Fail(kInvalidImageSizeMessage);
      TReplacingFile file(path);
      WritePicture(file, pixels.data(), width, height, format);
      file.Commit();
    });
  } catch (const TError& e) {
    RaiseFileError(e, path);
  }
}

void WriteFrames(TBufferPool& pool, py::handle positions, bool framesList, py::handle names, bool namesPerFrame,
                 py::handle patternObject, py::handle formatObject, py::handle fpsObject, py::handle size,
                 py::handle drawing, py::handle atomSize, py::handle colors, py::handle scale, bool fit,
                 py::handle turns) {
  const std::string patternText = PathOf(patternObject);
  // Only without an explicit format can the path select a video. With format 'png', clip.mp4 is
  // read as a frame pattern and refused for want of a number field.
  const std::optional<TVideoFormat> video = formatObject.is_none() ? VideoFormatOfName(patternText) : std::nullopt;
  const std::int32_t fps = Int32Of(fpsObject, "fps");
  if (fps < 1 || fps > 1000) {
    Raise(PyExc_ValueError, "fps must be a whole number of frames per second from 1 to 1000, not " + std::to_string(fps));
  }
  TFileNamePattern pattern;
  std::string problem;
  if (!video && !ParseFileNamePattern(patternText, pattern, problem)) {
    Raise(PyExc_ValueError, "path must end in .mp4, .mkv, .webm or .gif, or hold one frame number field such as "
                            "movie-%04d.png: " + problem);
  }
  // For a video the Png value is a mere filler, since WriteFrameFiles is not called then.
  const TFileFormat format = video ? TFileFormat::Png : FormatOf(pattern.Suffix, formatObject);
  const TPictureOptions options = OptionsOf(size, drawing, atomSize, colors, scale, fit, turns);
  // Declared before input and the run, which use these buffers, so it is destroyed after them and
  // the buffers go back to the pool last.
  const TBufferPool::TLease buffers(pool);
  const TParallel& parallel = (*buffers).ThreadsAsAsked();
  const TInputAtoms input = TakeAtoms(positions, framesList, names, namesPerFrame, parallel, *buffers);
  // Lives outside the try block so that the log is still there for the catch block after the video
  // object is gone.
  std::string ffmpegLog;
  try {
    WithoutGil([&] {
      TPictureRun run(input.Frames, options, parallel, *buffers);
      if (video) {
        WriteVideo(run, patternText, *video, fps, ffmpegLog);
      } else {
        WriteFrameFiles(run, pattern, format);
      }
    });
  } catch (const TError& e) {
    if (e.Kind() == TErrorKind::ProgramFailed) {
      // Its own messages, which it prints only when it fails, as a note.
      while (!ffmpegLog.empty() && ffmpegLog.back() == '\n') ffmpegLog.pop_back();
      Raise(PyExc_OSError, WithFullStop(e.what()), ffmpegLog);
    }
    RaiseFileError(e, e.Place().Where);
  }
}

}  // namespace vantrel
