#include "python/PictureRun.h"

#include <tbb/parallel_for.h>

#include <cstring>

#include "app/PictureView.h"
#include "core/Error.h"
#include "render/ScenePainter.h"
#include "view/LoadSequence.h"

namespace vantrel {

const TParallel& TDrawBuffers::ThreadsAsAsked() {
  const int asked = ThreadsFromEnvironment();
  if (!Parallel_ || asked != Asked_) {
    Parallel_ = std::make_unique<TParallel>(asked);
    Asked_ = asked;
  }
  return *Parallel_;
}

std::unique_ptr<TDrawBuffers> TBufferPool::Take() {
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<TDrawBuffers> buffers = std::move(idle_.back());
      idle_.pop_back();
      return buffers;
    }
  }
  return std::make_unique<TDrawBuffers>();
}

void TBufferPool::Give(std::unique_ptr<TDrawBuffers> buffers) noexcept {
  if (buffers->Projection.ProjectedCoords.capacity() > 3 * kKeptAtoms || buffers->Coords.capacity() > 3 * kKeptAtoms ||
      buffers->Colors.capacity() > kKeptAtoms) {
    return;
  }
  try {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(buffers));
  } catch (...) {
    // No room to keep them: they are let go.
  }
}

TPictureRun::TPictureRun(const TFrameAtoms& atoms, const TPictureOptions& options, const TParallel& parallel,
                         TDrawBuffers& buffers)
    : Atoms_(atoms), Parallel_(parallel), Size_(options.Size), Buffers_(buffers), Surface_(buffers.Surface) {
  TSettings& settings = Viewer_.Settings;
  settings.AtomSize = options.AtomSize;
  settings.ShadeCount = options.ShadeCount;
  if (!options.Fit) settings.ScaleFactor = options.ScaleFactor;
  const TDrawingSize drawing = options.Drawing ? *options.Drawing : DrawingSize(Size_.Width, Size_.Height);
  CheckPictureSize(Size_, drawing);

  ResetRotation(Viewer_.ModelMatrix, Viewer_.DragMatrix);
  const std::int64_t count = atoms.FrameStarts.back();
  TAtomView all;
  if (count > 0) {
    all = TAtomView{atoms.Coords, atoms.Colors, static_cast<std::int32_t>(count)};
    Viewer_.Atoms.Bounds = atoms.Bounds;
  }
  SetUpView(Viewer_, all, options.Turns, options.Fit, Size_, drawing);
  // Sized last: a failing setting costs no picture's memory. Draw whitens it.
  const auto width = static_cast<std::int32_t>(drawing.Width), height = static_cast<std::int32_t>(drawing.Height);
  if (Surface_.SurfaceWidth() != width || Surface_.SurfaceHeight() != height) Surface_.Resize(width, height);
}

TAtomView TPictureRun::FrameAtoms(std::size_t k) const {
  const std::int64_t first = Atoms_.FrameStarts[k], count = Atoms_.FrameStarts[k + 1] - first;
  if (count == 0) return TAtomView{};
  return TAtomView{Atoms_.Coords + 3 * first, Atoms_.Colors + first, static_cast<std::int32_t>(count)};
}

void TPictureRun::Draw(std::size_t k) {
  TScene scene = SceneOf(Viewer_);
  scene.Atoms = FrameAtoms(k);
  Surface_.Clear();
  RenderScene(scene, Size_, Buffers_.Projection, Viewer_.Shade, TSceneTarget::FrontToBack(Surface_, Parallel_));
}

void PixelsToRgb(const TPixel* pixels, std::int32_t width, std::int32_t height, std::uint8_t* rgb,
                 const TParallel& parallel) {
  const auto w = static_cast<std::size_t>(width);
  const auto rows = [&](std::size_t begin, std::size_t end) {
    const std::size_t first = begin * w, last = end * w;
    if (first == last) return;
    // Red, green, blue are the low three bytes of the colour value: each
    // pixel stores four bytes, the fourth overwritten by the next pixel's;
    // the last one stores three, so nothing past the rows is touched.
    for (std::size_t i = first; i + 1 < last; ++i) {
      const std::uint32_t value = ColorRefFromPixel(pixels[i]);
      std::memcpy(rgb + 3 * i, &value, sizeof value);
    }
    const TPixel p = pixels[last - 1];
    rgb[3 * (last - 1)] = static_cast<std::uint8_t>(p >> 16);
    rgb[3 * (last - 1) + 1] = static_cast<std::uint8_t>(p >> 8);
    rgb[3 * (last - 1) + 2] = static_cast<std::uint8_t>(p);
  };
  const auto h = static_cast<std::size_t>(height);
  // Slices of a few rows, so even the default picture (580,000 pixels, half
  // a millisecond on one thread) spreads over the threads.
  constexpr std::size_t kPixelsPerTask = std::size_t{1} << 16;
  if (parallel.Sequential() || w * h < 2 * kPixelsPerTask) {
    rows(0, h);
    return;
  }
  const std::size_t rowsPerTask = std::max<std::size_t>(1, kPixelsPerTask / std::max<std::size_t>(w, 1));
  parallel.Run([&] {
    tbb::parallel_for(std::size_t{0}, (h + rowsPerTask - 1) / rowsPerTask, [&](std::size_t t) {
      rows(t * rowsPerTask, std::min(h, (t + 1) * rowsPerTask));
    });
  });
}

}  // namespace vantrel
