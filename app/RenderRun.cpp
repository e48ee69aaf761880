#include "app/RenderRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/FrameDrawing.h"
#include "app/FrameScan.h"
#include "app/MoviePart.h"
#include "app/PictureView.h"
#include "app/ProgressLine.h"
#include "app/VideoFile.h"
#include "app/ViewFile.h"
#include "core/Error.h"
#include "core/NumberText.h"
#include "core/Parallel.h"
#include "io/BitmapFile.h"
#include "io/PngFile.h"
#include "io/ReplacingFile.h"
#include "molecule/ReadNote.h"
#include "render/AtomShading.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "view/LoadSequence.h"
#include "view/ViewerState.h"

namespace vantrel {
namespace {

// The background of a transparent picture: white with a clear top byte, which
// no disc's pixel has (the painter writes every pixel opaque), so the alpha
// channel is the pixels' own top byte and nothing has to be converted.
constexpr TPixel kClearWhitePixel = 0x00FFFFFFu;

// Runs step; an error leaving it ends with note, a line that says why,
// unless note is empty.
template <typename Step>
void WithNote(const std::string& note, Step&& step) {
  if (note.empty()) return step();
  try {
    step();
  } catch (...) {
    TError error = AsError(std::current_exception());
    error.Place().Notes.push_back(note);
    throw error;
  }
}

std::int32_t IntegerOption(const std::optional<std::string>& text, const char* fallback) {
  return TextToInt32(text ? *text : fallback);
}

// Defaults are the settings window's texts read with '.', so they never fail
// where the regional separator is a comma; a given value uses the region's.
float RealOption(const std::optional<std::string>& text, const char* fallback, char separator) {
  return text ? TextToSingle(*text, separator) : TextToSingle(fallback, '.');
}

// How a picture is written, whatever it is written to.
struct TOutputFormat {
  TImageFormat Format = TImageFormat::Bmp;
  int BitsPerPixel = 32;
  TPngOptions Png;
};

// parallel encodes the bands of a PNG side by side, for a picture drawn alone;
// a movie's frames are already encoded side by side, each on one thread.
void WritePicture(TByteSink& sink, const TRasterSurface& surface, const TOutputFormat& format,
                  const TParallel* parallel = nullptr) {
  if (format.Format == TImageFormat::Png) {
    if (parallel != nullptr) {
      WritePng(sink, surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), format.Png, *parallel);
    } else {
      WritePng(sink, surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), format.Png);
    }
  } else {
    WriteBitmap(sink, surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), format.BitsPerPixel);
  }
}

// White, or clear for a transparent picture.
TPixel BackgroundOf(const TOutputFormat& format) { return format.Png.Transparent ? kClearWhitePixel : kWhitePixel; }

// A white surface, or a clear one for a transparent picture.
void ClearSurface(TRasterSurface& surface, const TOutputFormat& format) {
  if (format.Png.Transparent) {
    std::fill_n(surface.Pixels(),
                static_cast<std::size_t>(surface.SurfaceWidth()) * static_cast<std::size_t>(surface.SurfaceHeight()),
                kClearWhitePixel);
  } else {
    surface.Clear();
  }
}

// The atoms [Begin, End) of the store that one picture draws, and the number
// of its frame in the whole file.
struct TAtomRange {
  std::int32_t Begin = 0, End = 0;
  std::int64_t Number = 0;
};

std::vector<TAtomRange> FrameRanges(const TXyzReaderState& reader, std::int32_t atomCount) {
  std::vector<TAtomRange> frames;
  const std::vector<std::int32_t>& starts = reader.FrameStarts;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    frames.push_back({starts[k], k + 1 < starts.size() ? starts[k + 1] : atomCount, static_cast<std::int64_t>(k + 1)});
  }
  if (frames.empty()) frames.push_back({0, atomCount, 1});
  return frames;
}

// The frames numbered numbers (from 1) of frames.
std::vector<TAtomRange> PickFrames(const std::vector<TAtomRange>& frames, const std::vector<std::int64_t>& numbers) {
  std::vector<TAtomRange> picked;
  for (const std::int64_t number : numbers) {
    picked.push_back(frames[static_cast<std::size_t>(number - 1)]);
    picked.back().Number = number;
  }
  return picked;
}

// The atoms of each frame, where they lie in the store.
auto FrameAtomsOf(const TAtomStore& atoms, const std::vector<TAtomRange>& frames) {
  return [&atoms, &frames](std::size_t k) { return AtomRange(atoms, frames[k].Begin, frames[k].End - frames[k].Begin); };
}

// --stats: what the run read and drew, on standard error.
void TellStats(std::optional<TProgressLine>& progressLine, const TProgressCounts& progress,
               const TRenderOptions& options, std::size_t framesDrawn) {
  if (!options.DrawsPictures()) framesDrawn = 0;
  const std::string text = "vantrel-render: read " + std::to_string(progress.BytesRead.load()) + " bytes of " +
                           options.Input + ", drew " + std::to_string(framesDrawn) +
                           (framesDrawn == 1 ? " frame\n" : " frames\n");
  if (progressLine) {
    progressLine->Say(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

// Keeps only the atoms of range, moved to the front of the store.
void KeepAtoms(TAtomStore& atoms, TAtomRange range) {
  const auto begin = static_cast<std::size_t>(range.Begin), end = static_cast<std::size_t>(range.End);
  std::copy(atoms.AtomCoords.begin() + static_cast<std::ptrdiff_t>(3 * begin),
            atoms.AtomCoords.begin() + static_cast<std::ptrdiff_t>(3 * end), atoms.AtomCoords.begin());
  std::copy(atoms.AtomColors.begin() + static_cast<std::ptrdiff_t>(begin),
            atoms.AtomColors.begin() + static_cast<std::ptrdiff_t>(end), atoms.AtomColors.begin());
  atoms.AtomCount = range.End - range.Begin;
}

// Workers for the run's frames, whose memory goes back with the process:
// handed back while oneTBB's threads are still awake, each block of it would
// cost every core they run on a TLB flush, which adds up to more than a
// shard's frame takes to draw. A second run in the process lets the first
// run's go.
TFrameWorkerPool& FrameWorkersOfRun(const TViewer& view, TDrawingSize drawing) {
  static TFrameWorkerPool* workers = nullptr;
  delete workers;
  workers = nullptr;
  workers = new TFrameWorkerPool(view.Shade, static_cast<std::int32_t>(drawing.Width),
                                 static_cast<std::int32_t>(drawing.Height));
  return *workers;
}

// Every frame to its own file, encoded and synced in parallel; the files take
// their names in frame order and the folders are synced once, at the end.
void DrawFrameFiles(const TParallel& parallel, const TViewer& view, const std::vector<TAtomRange>& frames,
                    const TRenderOptions& options, const TOutputFormat& format, TViewSize size, TDrawingSize drawing,
                    TProgressCounts& progress) {
  std::set<std::string> folders;
  DrawFrames(
      parallel, FrameWorkersOfRun(view, drawing), SceneOf(view), frames.size(), FrameAtomsOf(view.Atoms, frames),
      BackgroundOf(format), size, drawing,
      [&](std::size_t k, const TRasterSurface& surface, TDrawnFrame& frame) {
        frame.Path = options.OutputPattern.Format(static_cast<std::uint64_t>(frames[k].Number));
        frame.File = std::make_unique<TReplacingFile>(frame.Path);
        WritePicture(*frame.File, surface, format);
        frame.File->Sync();
      },
      [&](TDrawnFrame& frame) {
        if (frame.Error) RaiseAt(frame.Error, frame.Path);
        At(frame.Path, [&] { frame.File->Commit(false); });
        folders.insert(frame.File->Folder());
        frame.File.reset();
        progress.FramesWritten.fetch_add(1, std::memory_order_relaxed);
      });
  for (const std::string& folder : folders) At(folder, [&] { SyncFolder(folder); });
}

// Every frame into the video, packed in parallel and piped to ffmpeg in order.
// The packed frames' buffers are handed back and used again, so a long movie
// does not fault in fresh memory for every frame.
void DrawVideo(const TParallel& parallel, const TViewer& view, const std::vector<TAtomRange>& frames,
               const TRenderOptions& options, TVideoFile& video, TVideoSize encoded, TViewSize size,
               TDrawingSize drawing, TProgressCounts& progress) {
  std::mutex spareMutex;
  std::vector<std::vector<std::uint8_t>> spare;
  At(options.Output, [&] {
    DrawFrames(
        parallel, FrameWorkersOfRun(view, drawing), SceneOf(view), frames.size(), FrameAtomsOf(view.Atoms, frames),
        kWhitePixel, size, drawing,
        [&](std::size_t, const TRasterSurface& surface, TDrawnFrame& frame) {
          {
            const std::lock_guard lock(spareMutex);
            if (!spare.empty()) {
              frame.Rgb = std::move(spare.back());
              spare.pop_back();
            }
          }
          PackRgbFrame(surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), encoded, frame.Rgb);
        },
        [&](TDrawnFrame& frame) {
          if (frame.Error) std::rethrow_exception(frame.Error);
          video.WriteFrame(frame.Rgb);
          progress.FramesWritten.fetch_add(1, std::memory_order_relaxed);
          const std::lock_guard lock(spareMutex);
          spare.push_back(std::move(frame.Rgb));
        });
    video.Finish();
  });
}

// The settings window's fields in its order, so the first bad one is the one
// reported; a saved view stands for the settings it holds. A picture neither
// zooms nor scrolls, so the zoom step and the scroll maximum stay unset.
// Returns the window's outer size.
TViewSize ConvertSettings(const TRenderOptions& options, const std::optional<TSavedView>& saved, char separator,
                          TSettings& settings) {
  const TSettingTexts& defaults = kDefaultSettingTexts;
  settings.AtomSize = saved ? saved->AtomSize : At("--atom-size", [&] {
    return IntegerOption(options.AtomSize, defaults.AtomSize);
  });
  settings.ShadeCount = saved ? saved->ShadeCount : At("--colors", [&] {
    return IntegerOption(options.Colors, defaults.ShadeCount);
  });
  if (saved) {
    settings.ScaleFactor = saved->ScaleFactor;
  } else if (!options.Fit) {
    settings.ScaleFactor =
        At("--scale", [&] { return RealOption(options.Scale, defaults.ScaleFactor, separator); });
  }
  if (saved) return saved->Window;
  return TViewSize{At("--width", [&] { return IntegerOption(options.Width, defaults.CanvasWidth); }),
                   At("--height", [&] { return IntegerOption(options.Height, defaults.CanvasHeight); })};
}

TOutputFormat OutputFormatOf(const TRenderOptions& options) {
  TOutputFormat format;
  format.Format = options.Format;
  format.Png = {options.PngLevel, options.Transparent};
  if (options.Format == TImageFormat::Bmp) {
    format.BitsPerPixel = At("--bpp", [&] {
      const std::int32_t bpp = IntegerOption(options.Bpp, "32");
      BitmapFileSize(1, 1, bpp);  // a depth the encoder has
      return bpp;
    });
  }
  return format;
}

// The drawing's size, refused before any work when no picture can have it.
TDrawingSize CheckedDrawing(const TRenderOptions& options, const std::optional<TSavedView>& saved, TViewSize size,
                            const TOutputFormat& format) {
  // Without a window manager the client area is the outer size.
  const TDrawingSize drawing =
      saved ? saved->Drawing : options.Drawing ? *options.Drawing : DrawingSize(size.Width, size.Height);
  CheckPictureSize(size, drawing);
  if (format.Format == TImageFormat::Bmp) {
    At("drawing " + std::to_string(drawing.Width) + " x " + std::to_string(drawing.Height), [&] {
      BitmapFileSize(static_cast<std::int32_t>(drawing.Width), static_cast<std::int32_t>(drawing.Height),
                     format.BitsPerPixel);
    });
  }
  return drawing;
}

// ffmpeg started and the file made before the read, so a missing program or
// an output that cannot be made fails at once. Its log goes above the
// progress line.
void OpenVideo(const TRenderOptions& options, TVideoSize encoded, std::optional<TProgressLine>& progressLine,
               std::optional<TVideoFile>& video) {
  At(options.Output, [&] {
    video.emplace(options.Output, *options.Video, encoded, options.Fps, [&](const std::string& log) {
      if (progressLine) {
        progressLine->Say(log);
      } else {
        std::fwrite(log.data(), 1, log.size(), stderr);
      }
    });
  });
}

// How the input is read, decided before the read.
struct TInputPlan {
  std::string Name;         // as the messages name it
  std::int64_t Bytes = -1;  // the input's size, -1 where it has none (a stream)
  TShard Shard;
  // With a saved view's index, only the bytes of the frames drawn are read.
  bool Indexed = false;
  TIndexedRead Part;
  // A view saved without pictures needs no more than a part of the frames in
  // memory at once.
  bool Scanned = false;
};

TInputPlan PlanInput(const TRenderOptions& options, const std::optional<TSavedView>& saved,
                     TProgressCounts& progress) {
  TInputPlan plan;
  plan.Name = options.FromStandardInput() ? "standard input" : options.Input;
  struct stat input {};
  if (options.FromStandardInput() ? fstat(STDIN_FILENO, &input) == 0 : stat(options.Input.c_str(), &input) == 0) {
    if (S_ISREG(input.st_mode)) progress.BytesTotal = static_cast<std::uint64_t>(input.st_size);
  }
  plan.Bytes = S_ISREG(input.st_mode) ? static_cast<std::int64_t>(input.st_size) : -1;
  plan.Shard = At("--shard", [&] { return ShardOfRun(options); });
  if (saved && plan.Bytes >= 0) At(options.Input, [&] { CheckViewMatches(*saved, plan.Bytes, -1); });
  plan.Indexed = saved && !saved->Index.empty() && !options.FromStandardInput();
  if (plan.Indexed) {
    plan.Part = IndexedRead(options, plan.Shard, *saved);
    progress.BytesTotal = static_cast<std::uint64_t>(plan.Part.Bytes);
  }
  plan.Scanned = !options.SaveView.empty() && !options.DrawsPictures() && !options.FromStandardInput();
  return plan;
}

// The atoms, read as the plan says. A reader's error is told after the input's
// name and the line it stopped at, and a note when the line looks like a title.
// Returns, for an indexed read, where each chosen frame starts in the store.
std::vector<std::int32_t> ReadInput(const TRenderOptions& options, const TInputPlan& plan, TViewer& viewer,
                                    const TParallel& parallel, TFrameScan& scan) {
  TXyzReaderState& reader = viewer.Reader;
  const char separator = viewer.Format.DecimalSeparator;
  std::vector<std::int32_t> indexedStarts;
  try {
    if (plan.Scanned) {
      scan = ScanFrames(reader, viewer.Atoms, separator, parallel);
      reader.FramePlaces = scan.FramePlaces;
    } else if (plan.Indexed) {
      indexedStarts = ReadIndexedFrames(reader, viewer.Atoms, plan.Part, separator, parallel);
    } else if (options.FromStandardInput()) {
      ReadXyzAtomsFromDescriptor(STDIN_FILENO, plan.Name, reader, viewer.Atoms, separator, parallel);
    } else {
      ReadXyzAtoms(reader, viewer.Atoms, separator, parallel);
    }
  } catch (...) {
    TError error = AsError(std::current_exception());
    TErrorPlace& place = error.Place();
    place.Where = plan.Name;
    const std::string note = TitleLineNote(reader, place.Line);
    if (!note.empty()) place.Notes.push_back(plan.Name + ": " + note);
    throw error;
  }
  return indexedStarts;
}

// The frames the run draws, each where it lies in the store. With --frame the
// store keeps that frame's atoms alone.
std::vector<TAtomRange> FramesToDraw(const TRenderOptions& options, const std::optional<TSavedView>& saved,
                                     const TInputPlan& plan, const std::vector<std::int32_t>& indexedStarts,
                                     TViewer& viewer) {
  TAtomStore& atoms = viewer.Atoms;
  std::vector<TAtomRange> frames;
  if (plan.Indexed) {
    // Exactly the frames chosen, each run of them read on its own.
    for (std::size_t k = 0; k < indexedStarts.size(); ++k) {
      frames.push_back({indexedStarts[k], k + 1 < indexedStarts.size() ? indexedStarts[k + 1] : atoms.AtomCount,
                        plan.Part.Frames[k]});
    }
  } else {
    frames = FrameRanges(viewer.Reader, atoms.AtomCount);
  }
  if (options.Frames == TFrameChoice::All && !plan.Indexed) {
    const auto count = static_cast<std::int64_t>(frames.size());
    if (saved) At(options.Input, [&] { CheckViewMatches(*saved, plan.Bytes, count); });
    if (options.DrawsPictures()) frames = PickFrames(frames, ChosenFrames(options, plan.Shard, count));
  }
  if (options.Frames == TFrameChoice::One) {
    const auto count = static_cast<std::int64_t>(frames.size());
    const std::int64_t frame = options.Frame == kLastFrame ? count : options.Frame;
    if (frame > count) {
      Fail("The file has " + std::to_string(count) + (count == 1 ? " frame" : " frames") + ", not " +
               std::to_string(frame),
           {plan.Name});
    }
    KeepAtoms(atoms, frames[static_cast<std::size_t>(frame - 1)]);
  }
  return frames;
}

// The view every picture is drawn in: the saved one, or fitted to the bounds
// of the picture's atoms (of all frames together for a movie).
void SetUpRunView(const TRenderOptions& options, const std::optional<TSavedView>& saved, const TInputPlan& plan,
                  const TFrameScan& scan, TViewer& viewer, const TParallel& parallel, TViewSize size,
                  TDrawingSize drawing) {
  TAtomStore& atoms = viewer.Atoms;
  if (saved) {
    atoms.Bounds = saved->Bounds;
    viewer.ModelMatrix = saved->ModelMatrix;
    SetUpView(viewer, AllAtoms(atoms), {}, false, size, drawing);
  } else if (!plan.Scanned) {
    ComputeBounds(atoms, parallel);
    SetUpView(viewer, AllAtoms(atoms), options.Turns, options.Fit, size, drawing);
  } else if (!options.Fit) {
    atoms.Bounds = scan.Bounds;
    SetUpView(viewer, AllAtoms(atoms), options.Turns, false, size, drawing);
  } else {
    // The fit from the atoms that can decide it, found a part at a time.
    atoms.Bounds = scan.Bounds;
    ApplyTurns(viewer, options.Turns);
    const std::vector<float> candidates =
        FitCandidatesByParts(viewer.Reader, atoms, viewer.Format.DecimalSeparator, parallel, scan.FramePlaces,
                             SceneOf(viewer), size, drawing);
    atoms.Bounds = scan.Bounds;
    viewer.Reader.FramePlaces = scan.FramePlaces;
    SetUpView(viewer, TAtomView{candidates.data(), nullptr, static_cast<std::int32_t>(candidates.size() / 3)}, {},
              true, size, drawing);
  }
}

// --save-view: the movie's view, and where each frame starts where the input
// can be sought.
void SaveMovieView(const TRenderOptions& options, const TViewer& viewer, std::int64_t inputBytes, TViewSize size,
                   TDrawingSize drawing) {
  // Offsets in a stream or in compressed text cannot be sought: no index.
  const bool seekable = !options.FromStandardInput() && IsPlainFile(options.Input);
  const std::vector<TFramePlace>& places = viewer.Reader.FramePlaces;
  const TSettings& settings = viewer.Settings;
  const TSavedView view{inputBytes, static_cast<std::int64_t>(places.size()), size, drawing,
                        settings.AtomSize, settings.ShadeCount, settings.ScaleFactor, viewer.ModelMatrix,
                        viewer.Atoms.Bounds, seekable ? places : std::vector<TFramePlace>{}};
  At(options.SaveView, [&] { WriteViewFile(options.SaveView, view, VANTREL_VERSION); });
}

// The surface of the one picture, white or clear, which can be made while the
// atoms are read: its pages are fresh, and faulting them in and filling them
// is a step of one thread that the drawing would otherwise wait for. A
// failure to make it is told where the drawing starts, as if it were made
// there, so a read's error still comes first.
class TPictureSurface {
 public:
  void Make(TDrawingSize drawing, const TOutputFormat& format) noexcept {
    try {
      // White already: a huge picture is not cleared twice.
      surface_.emplace(static_cast<std::int32_t>(drawing.Width), static_cast<std::int32_t>(drawing.Height));
      if (format.Png.Transparent) ClearSurface(*surface_, format);
    } catch (...) {
      surface_.reset();
      error_ = std::current_exception();
    }
  }

  // The surface, made now unless it was made before.
  TRasterSurface& Get(TDrawingSize drawing, const TOutputFormat& format) {
    if (!surface_ && error_ == nullptr) Make(drawing, format);
    if (error_ != nullptr) std::rethrow_exception(error_);
    return *surface_;
  }

 private:
  std::optional<TRasterSurface> surface_;
  std::exception_ptr error_;
};

// The one picture, to its file or to standard output.
void DrawPicture(const TRenderOptions& options, TViewer& viewer, const TOutputFormat& format,
                 const TParallel& parallel, TViewSize size, TDrawingSize drawing, TPictureSurface& picture) {
  TRasterSurface& surface = picture.Get(drawing, format);
  RenderScene(SceneOf(viewer), size, viewer.Projection, viewer.Shade, TSceneTarget::FrontToBack(surface, parallel));
  if (options.ToStandardOutput()) {
    At("standard output", [&] {
      TDescriptorSink out(STDOUT_FILENO);
      WritePicture(out, surface, format, &parallel);
      out.Flush();
    });
  } else {
    At(options.Output, [&] {
      TReplacingFile file(options.Output);
      WritePicture(file, surface, format, &parallel);
      file.Commit();
    });
  }
}

}  // namespace

void RunRender(const TRenderOptions& options) {
  const TParallel parallel;  // VANTREL_THREADS, or every core
  TViewer viewer;
  viewer.Format.Reload();
  std::optional<TSavedView> saved;
  if (!options.View.empty()) {
    saved = At(options.View, [&] { return ReadViewFile(options.View, VANTREL_VERSION); });
  }
  const TViewSize size = ConvertSettings(options, saved, viewer.Format.DecimalSeparator, viewer.Settings);
  const TOutputFormat format = OutputFormatOf(options);
  const TDrawingSize drawing = CheckedDrawing(options, saved, size, format);

  // The line goes before the video: a failing run kills ffmpeg first, and the
  // line is gone before the message is written.
  TProgressCounts progress;
  std::optional<TProgressLine> progressLine;
  if (ProgressWanted(options.Progress, STDERR_FILENO)) progressLine.emplace(STDERR_FILENO, progress);
  std::optional<TVideoFile> video;
  TVideoSize encoded;
  if (options.Video) {
    encoded = EncodedSize(*options.Video, static_cast<std::int32_t>(drawing.Width),
                          static_cast<std::int32_t>(drawing.Height));
    OpenVideo(options, encoded, progressLine, video);
  }

  // The load's steps, with the frames picked between the read and the bounds.
  ResetRotation(viewer.ModelMatrix, viewer.DragMatrix);
  TXyzReaderState& reader = viewer.Reader;
  reader.XyzFileName = options.Input;
  reader.RecordFrames = options.Frames != TFrameChoice::Whole;
  reader.BytesRead = &progress.BytesRead;
  reader.Columns = options.Columns;
  const TInputPlan plan = PlanInput(options, saved, progress);
  TFrameScan scan;
  TPictureSurface picture;
  std::vector<std::int32_t> indexedStarts;
  if (options.Frames != TFrameChoice::All && !parallel.Sequential()) {
    parallel.Run([&] {
      tbb::parallel_invoke([&] { indexedStarts = ReadInput(options, plan, viewer, parallel, scan); },
                           [&] { picture.Make(drawing, format); });
    });
  } else {
    indexedStarts = ReadInput(options, plan, viewer, parallel, scan);
  }
  // Whatever fails once nothing was read is told with what the read passed over.
  const std::string noAtomNote = viewer.Atoms.AtomCount == 0 ? plan.Name + ": " + NoAtomNote(reader) : "";
  WithNote(noAtomNote, [&] {
    const std::vector<TAtomRange> frames = FramesToDraw(options, saved, plan, indexedStarts, viewer);
    SetUpRunView(options, saved, plan, scan, viewer, parallel, size, drawing);

    if (options.Frames != TFrameChoice::All) {
      DrawPicture(options, viewer, format, parallel, size, drawing, picture);
      if (options.Stats) TellStats(progressLine, progress, options, 1);
      return;
    }
    if (!options.SaveView.empty()) SaveMovieView(options, viewer, plan.Bytes, size, drawing);
    progress.FramesTotal = options.DrawsPictures() ? frames.size() : 0;
    if (!options.DrawsPictures()) {
    } else if (video) {
      DrawVideo(parallel, viewer, frames, options, *video, encoded, size, drawing, progress);
    } else {
      DrawFrameFiles(parallel, viewer, frames, options, format, size, drawing, progress);
    }
    if (options.Stats) TellStats(progressLine, progress, options, frames.size());
  });
}

}  // namespace vantrel
