#pragma once
// read_xyz: an .xyz file read as vantrel-render reads it, its names as str
// and its coordinates as a float32 array that owns the reader's own buffer.

#include <pybind11/pybind11.h>

namespace vantrel {

namespace py = pybind11;

// (names, positions) of every atom, or of one frame's (frame an index, from
// the end when negative); columns as vantrel-render's --columns takes them.
py::tuple ReadXyz(py::handle pathObject, py::handle frameObject, py::handle columns);

}  // namespace vantrel
