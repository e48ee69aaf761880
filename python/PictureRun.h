#pragma once
// Pictures of atoms handed over from Python, drawn as vantrel-render draws
// a file's: the same checks, the same view, the same painter, so the same
// atoms and settings give the same pixels. Nothing here knows Python.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FrameDrawing.h"
#include "app/RenderOptions.h"
#include "core/Parallel.h"
#include "molecule/AtomColor.h"
#include "molecule/AtomStore.h"
#include "render/RasterSurface.h"
#include "view/Defaults.h"
#include "view/ViewerState.h"

namespace vantrel {

// vantrel-render's options, as numbers: its defaults are the settings window's.
struct TPictureOptions {
  TViewSize Size{900, 680};            // the viewer window's outer size
  std::optional<TDrawingSize> Drawing;  // else Size less the window's margins
  std::int32_t AtomSize = 65;
  std::int32_t ShadeCount = 5;
  float ScaleFactor = 1.2f;  // unless Fit
  bool Fit = false;
  std::vector<TTurn> Turns;
};

// The atoms of every frame, one frame after another: frame k is atoms
// [FrameStarts[k], FrameStarts[k + 1]). Coordinates finite, as a read leaves
// them; Bounds those BoundsOf gives for all of them (when there are any).
struct TFrameAtoms {
  const float* Coords = nullptr;
  const TAtomColor* Colors = nullptr;
  TBounds Bounds;
  std::vector<std::int64_t> FrameStarts{0, 0};
  std::size_t FrameCount() const { return FrameStarts.size() - 1; }
};

// What a call draws with that outlives it: the painter's projection and
// buffers, the picture's surface, the converted coordinates and the colours.
// They are kept from one call to the next, as the viewer's redraws keep
// theirs, so drawing a large scene again faults in no fresh memory.
struct TDrawBuffers {
  TProjection Projection;
  TRasterSurface Surface;
  bool SurfaceWhite = false;  // nothing drawn on Surface since it was whitened
  std::vector<float> Coords;
  std::vector<TAtomColor> Colors;

  // The threads VANTREL_THREADS asks for now (every core when unset): the
  // arena of the last call while the ask is the same, so its threads are
  // already at work in it.
  const TParallel& ThreadsAsAsked();

 private:
  std::unique_ptr<TParallel> Parallel_;
  int Asked_ = 0;
};

// Buffers lent to calls, one call at a time each; as many are kept as calls
// ran at once. Those that grew past kKeptAtoms atoms are let go when given
// back, so one huge scene does not keep its memory for the rest of the run.
class TBufferPool {
 public:
  static constexpr std::size_t kKeptAtoms = 2'000'000;

  class TLease {
   public:
    explicit TLease(TBufferPool& pool) : pool_(pool), buffers_(pool.Take()) {}
    ~TLease() { pool_.Give(std::move(buffers_)); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    TDrawBuffers& operator*() const { return *buffers_; }

   private:
    TBufferPool& pool_;
    std::unique_ptr<TDrawBuffers> buffers_;
  };

 private:
  std::unique_ptr<TDrawBuffers> Take();
  void Give(std::unique_ptr<TDrawBuffers> buffers) noexcept;

  std::mutex mutex_;
  std::vector<std::unique_ptr<TDrawBuffers>> idle_;
};

// One view over all frames, fitted to all of them as --all-frames fits it.
// Raises TError with the viewer's messages (a size that fails is its place,
// as vantrel-render names it).
class TPictureRun {
 public:
  TPictureRun(const TFrameAtoms& atoms, const TPictureOptions& options, const TParallel& parallel,
              TDrawBuffers& buffers);

  std::int32_t Width() const { return Surface_.SurfaceWidth(); }
  std::int32_t Height() const { return Surface_.SurfaceHeight(); }

  // Draws frame k; the picture stays in Surface() until the next Draw or
  // TakePicture.
  void Draw(std::size_t k);
  const TRasterSurface& Surface() const { return Surface_; }
  // The picture as red, green, blue bytes (PixelsToRgb's), the surface
  // whitened meanwhile, so the next Draw need not clear it.
  void TakePicture(std::uint8_t* rgb);

  // Draws every frame side by side and hands each on in frame order, as
  // vantrel-render --all-frames does (app/FrameDrawing.h).
  template <typename Encode, typename Deliver>
  void DrawAll(Encode&& encode, Deliver&& deliver) const {
    DrawFrames(Parallel_, SceneOf(Viewer_), Viewer_.Shade, Atoms_.FrameCount(),
               [this](std::size_t k) { return FrameAtoms(k); }, kWhitePixel, Size_,
               TDrawingSize{Width(), Height()}, std::forward<Encode>(encode), std::forward<Deliver>(deliver));
  }

 private:
  TAtomView FrameAtoms(std::size_t k) const;

  const TFrameAtoms& Atoms_;
  const TParallel& Parallel_;
  TViewSize Size_;
  TViewer Viewer_;
  TDrawBuffers& Buffers_;
  TRasterSurface& Surface_;
};

// Pixels 0xFFRRGGBB to red, green, blue bytes: width x height pixels, rows
// top down, into rgb (3 bytes a pixel, rows of 3 x width bytes).
void PixelsToRgb(const TPixel* pixels, std::int32_t width, std::int32_t height, std::uint8_t* rgb,
                 const TParallel& parallel);

}  // namespace vantrel
