/*
 * Draws the caller's frames into one NumPy array in stages: settings, borrowed buffers, atoms, the
 * run that knows the picture's size, then the pixels. Python objects are handled between the
 * stages with the GIL held, and the painting runs without it.
 */
#include "python/Drawing.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "core/Error.h"
#include "python/Arguments.h"
#include "python/Exceptions.h"
#include "python/InputAtoms.h"

namespace vantrel {

py::array Draw(TBufferPool& pool, py::handle positions, bool framesList, py::handle names, bool namesPerFrame,
               py::handle size, py::handle drawing, py::handle atomSize, py::handle colors, py::handle scale, bool fit,
               py::handle turns) {
  const TPictureOptions options = OptionsOf(size, drawing, atomSize, colors, scale, fit, turns);
  // Declared before input and run, which are given its buffers, so it is destroyed after them.
  const TBufferPool::TLease buffers(pool);
  const TParallel& parallel = (*buffers).ThreadsAsAsked();
  const TInputAtoms input = TakeAtoms(positions, framesList, names, namesPerFrame, parallel, *buffers);
  std::unique_ptr<TPictureRun> run;
  try {
    WithoutGil([&] { run = std::make_unique<TPictureRun>(input.Frames, options, parallel, *buffers); });
  } catch (const TError& e) {
    RaiseViewerError(e, e.Place().Where);
  }
  const auto frames = static_cast<py::ssize_t>(input.Frames.FrameCount());
  py::array_t<std::uint8_t> pictures({frames, py::ssize_t{run->Height()}, py::ssize_t{run->Width()}, py::ssize_t{3}});
  std::uint8_t* out = pictures.mutable_data();
  // Bytes of one frame: 400 by 300 takes 360000, so frame 2 starts at byte 720000.
  const std::size_t bytes = 3 * static_cast<std::size_t>(run->Width()) * static_cast<std::size_t>(run->Height());
  try {
    WithoutGil([&] {
      if (frames == 1) {
        run->Draw(0);
        run->TakePicture(out);
        return;
      }
      // Each frame is written at the place its number k gives, so frames do not overlap in the
      // array.
      run->DrawAll(
          [&](std::size_t k, const TRasterSurface& surface, TDrawnFrame&) {
            PixelsToRgb(surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), out + k * bytes, parallel);
          },
          [](TDrawnFrame& frame) {
            if (frame.Error) std::rethrow_exception(frame.Error);
          });
    });
  } catch (const TError& e) {
    RaiseViewerError(e);
  }
  return pictures;
}

}  // namespace vantrel
