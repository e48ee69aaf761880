#pragma once
// render's drawing: the caller's atoms, every frame, into pictures held by
// one NumPy array.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/PictureRun.h"

namespace vantrel {

namespace py = pybind11;

// Draws every frame into an (F, H, W, 3) uint8 array.
py::array Draw(TBufferPool& pool, py::handle positions, bool framesList, py::handle names, bool namesPerFrame,
               py::handle size, py::handle drawing, py::handle atomSize, py::handle colors, py::handle scale, bool fit,
               py::handle turns);

}  // namespace vantrel
