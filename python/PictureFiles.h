#pragma once
// save and write_movie: a picture into a PNG or bitmap file, and every frame
// into files named by a pattern or into one video, as vantrel-render writes
// them. A file is replaced whole or not at all.

#include <pybind11/pybind11.h>

#include "python/PictureRun.h"

namespace vantrel {

namespace py = pybind11;

// The picture (an (H, W, 3) uint8 array) into path, PNG or bitmap as format
// says, else as the name ends.
void Save(py::handle image, py::handle pathObject, py::handle formatObject);

// Draws every frame into its own file, named by pattern (the frames before a
// failing one stay written), or into one video, as vantrel-render
// --all-frames does.
void WriteFrames(TBufferPool& pool, py::handle positions, bool framesList, py::handle names, bool namesPerFrame,
                 py::handle patternObject, py::handle formatObject, py::handle fpsObject, py::handle size,
                 py::handle drawing, py::handle atomSize, py::handle colors, py::handle scale, bool fit,
                 py::handle turns);

}  // namespace vantrel
