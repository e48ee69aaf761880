#include "python/PictureRun.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <type_traits>

#include "app/PictureView.h"
#include "core/Error.h"
#include "core/Simd.h"
#include "render/ScenePainter.h"
#include "view/LoadSequence.h"

namespace vantrel {

const TParallel& TDrawBuffers::ThreadsAsAsked() {
  const int asked = ThreadsFromEnvironment();
  // The null test covers the first call, when Asked_ is still 0 and might equal the number asked
  // for. A changed number replaces the arena, which ends references returned earlier.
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
  // Capacity is tested, not size, because a vector holds its memory even when emptied. Coordinates
  // take three floats an atom, so the limit is 6,000,000 floats but 2,000,000 colours.
  if (buffers->Projection.ProjectedCoords.capacity() > 3 * kKeptAtoms || buffers->Coords.capacity() > 3 * kKeptAtoms ||
      buffers->Colors.capacity() > kKeptAtoms) {
    return;
  }
  try {
    // ~TLease calls this, so an exception from the lock or from growing the list must not escape.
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

// With FrameStarts {0, 3, 5}, frame 1 has first 3 and count 2, so its coordinates start at float 9
// and its colours at 3.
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

// Pixels [first, last) to red, green, blue bytes at rgb + 3 first, and with
// Whiten the same pixels made white. Nothing outside rgb's bytes of those
// pixels is written, so slices side by side never meet.
template <bool Whiten>
using TPixelsOf = std::conditional_t<Whiten, TPixel*, const TPixel*>;

template <bool Whiten>
void RgbOfPixels(TPixelsOf<Whiten> pixels, std::size_t first, std::size_t last, std::uint8_t* rgb) {
  std::size_t i = first;
#if VANTREL_SIMD_SSE2
  // Four pixels a step, each lane's colour value (red, green, blue in its low
  // three bytes) moved down by its lane's number of bytes: the twelve bytes
  // and four more, which the next step writes again, so it stops while the
  // slice holds more pixels than those.
  const __m128i low = _mm_set1_epi32(0xFF), middle = _mm_set1_epi32(0xFF00), white = _mm_set1_epi32(-1);
  const __m128i lane0 = _mm_set_epi32(0, 0, 0, -1), lane1 = _mm_set_epi32(0, 0, -1, 0),
                lane2 = _mm_set_epi32(0, -1, 0, 0), lane3 = _mm_set_epi32(-1, 0, 0, 0);
  for (; i + 8 <= last; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    const __m128i c = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low), _mm_and_si128(p, middle)),
                                   _mm_slli_epi32(_mm_and_si128(p, low), 16));
    const __m128i packed =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(c, lane0), _mm_srli_si128(_mm_and_si128(c, lane1), 1)),
                     _mm_or_si128(_mm_srli_si128(_mm_and_si128(c, lane2), 2), _mm_srli_si128(_mm_and_si128(c, lane3), 3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * i), packed);
    if constexpr (Whiten) _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), white);
  }
#endif
  for (; i < last; ++i) {
    const TPixel p = pixels[i];
    rgb[3 * i] = static_cast<std::uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(p);
    if constexpr (Whiten) pixels[i] = kWhitePixel;
  }
}

// rgb of width x height pixels, row slices side by side; with Whiten the
// pixels are made white as they are taken.
template <bool Whiten>
void RgbOfPicture(TPixelsOf<Whiten> pixels, std::int32_t width, std::int32_t height, std::uint8_t* rgb,
                  const TParallel& parallel) {
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  // Slices of a few rows, so even the default picture (580,000 pixels, a
  // quarter of a millisecond on one thread) spreads over the threads; as many
  // as give every thread the same share.
  constexpr std::size_t kPixelsPerTask = std::size_t{1} << 16;
  if (parallel.Sequential() || w * h < 2 * kPixelsPerTask) {
    RgbOfPixels<Whiten>(pixels, 0, w * h, rgb);
    return;
  }
  const auto threads = static_cast<std::size_t>(parallel.Threads());
  const std::size_t tasks = std::min(h, (w * h / kPixelsPerTask + threads - 1) / threads * threads);
  parallel.Run([&] {
    tbb::parallel_for(std::size_t{0}, tasks, [&](std::size_t t) {
      RgbOfPixels<Whiten>(pixels, t * h / tasks * w, (t + 1) * h / tasks * w, rgb);
    });
  });
}

}  // namespace

void TPictureRun::TakePicture(std::uint8_t* rgb) {
  RgbOfPicture<true>(Surface_.Pixels(), Width(), Height(), rgb, Parallel_);
  Buffers_.SurfaceWhite = true;
}

void PixelsToRgb(const TPixel* pixels, std::int32_t width, std::int32_t height, std::uint8_t* rgb,
                 const TParallel& parallel) {
  RgbOfPicture<false>(pixels, width, height, rgb, parallel);
}

}  // namespace vantrel
