#pragma once
// The plain arguments of the module's functions: whole numbers, settings,
// sizes, paths and how an array is described in a message. Each raises the
// Python exception a bad argument deserves (TypeError for the wrong kind,
// ValueError for a value out of range) with the viewer's message where the
// settings window has one.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "python/PictureRun.h"

namespace vantrel {

namespace py = pybind11;

std::string TypeName(py::handle object);

// A whole number, as operator.index takes it (no float, no string).
long long WholeNumber(py::handle value, const char* what);

std::int32_t Int32Of(py::handle value, const char* what);

// A real setting as the settings window stores it: rounded once to single
// precision, with the viewer's messages for what single precision cannot hold.
float SingleOf(py::handle value, const char* what);

// The settings and sizes of a picture, checked in the settings window's order.
TPictureOptions OptionsOf(py::handle size, py::handle drawing, py::handle atomSize, py::handle colors,
                          py::handle scale, bool fit, py::handle turns);

// A path as the file system takes it: os.fspath, str encoded as Python
// encodes file names.
std::string PathOf(py::handle path);

// object itself when it is an array, else numpy.asarray's array of it.
py::array AsArray(py::handle object);

// An array's shape and dtype as NumPy writes them: "(4, 3)", "float64".
std::string ShapeText(const py::array& array);
std::string DtypeText(const py::array& array);

}  // namespace vantrel
