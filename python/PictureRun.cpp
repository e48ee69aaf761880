#include "python/PictureRun.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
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
  if (Surface_.SurfaceWidth() != width || Surface_.SurfaceHeight() != height) {
    Surface_.Resize(width, height);
    buffers.SurfaceWhite = true;
  }
}

TAtomView TPictureRun::FrameAtoms(std::size_t k) const {
  const std::int64_t first = Atoms_.FrameStarts[k], count = Atoms_.FrameStarts[k + 1] - first;
  if (count == 0) return TAtomView{};
  return TAtomView{Atoms_.Coords + 3 * first, Atoms_.Colors + first, static_cast<std::int32_t>(count)};
}

void TPictureRun::Draw(std::size_t k) {
  TScene scene = SceneOf(Viewer_);
  scene.Atoms = FrameAtoms(k);
  if (!Buffers_.SurfaceWhite) Surface_.Clear();
  Buffers_.SurfaceWhite = false;
  RenderScene(scene, Size_, Buffers_.Projection, Viewer_.Shade, TSceneTarget::FrontToBack(Surface_, Parallel_));
}

namespace {

// Pixels [first, last) to red, green, blue bytes at rgb + 3 first, and
// whiten, when not null, the same pixels there.
void RgbOfPixels(const TPixel* pixels, std::size_t first, std::size_t last, std::uint8_t* rgb, TPixel* whiten) {
  std::size_t i = first;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels in three words; a colour value holds red, green, blue in
    // its low three bytes.
    for (; i + 4 <= last; i += 4) {
      const std::uint32_t c0 = ColorRefFromPixel(pixels[i]), c1 = ColorRefFromPixel(pixels[i + 1]),
                          c2 = ColorRefFromPixel(pixels[i + 2]), c3 = ColorRefFromPixel(pixels[i + 3]);
      const std::uint32_t words[3] = {c0 | c1 << 24, c1 >> 8 | c2 << 16, c2 >> 16 | c3 << 8};
      std::memcpy(rgb + 3 * i, words, sizeof words);
    }
  }
  for (; i < last; ++i) {
    const TPixel p = pixels[i];
    rgb[3 * i] = static_cast<std::uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(p);
  }
  if (whiten != nullptr) std::fill(whiten + first, whiten + last, kWhitePixel);
}

// rgb of width x height pixels, row slices side by side, each slice's pixels
// whitened after it with whiten.
void RgbOfPicture(const TPixel* pixels, std::int32_t width, std::int32_t height, std::uint8_t* rgb, TPixel* whiten,
                  const TParallel& parallel) {
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  // Slices of a few rows, so even the default picture (580,000 pixels, half
  // a millisecond on one thread) spreads over the threads; as many as give
  // every thread the same share.
  constexpr std::size_t kPixelsPerTask = std::size_t{1} << 16;
  if (parallel.Sequential() || w * h < 2 * kPixelsPerTask) {
    RgbOfPixels(pixels, 0, w * h, rgb, whiten);
    return;
  }
  const auto threads = static_cast<std::size_t>(parallel.Threads());
  const std::size_t tasks = std::min(h, (w * h / kPixelsPerTask + threads - 1) / threads * threads);
  parallel.Run([&] {
    tbb::parallel_for(std::size_t{0}, tasks, [&](std::size_t t) {
      RgbOfPixels(pixels, t * h / tasks * w, (t + 1) * h / tasks * w, rgb, whiten);
    });
  });
}

}  // namespace

void TPictureRun::TakePicture(std::uint8_t* rgb) {
  RgbOfPicture(Surface_.Pixels(), Width(), Height(), rgb, Surface_.Pixels(), Parallel_);
  Buffers_.SurfaceWhite = true;
}

void PixelsToRgb(const TPixel* pixels, std::int32_t width, std::int32_t height, std::uint8_t* rgb,
                 const TParallel& parallel) {
  RgbOfPicture(pixels, width, height, rgb, nullptr, parallel);
}

}  // namespace vantrel
