#pragma once
// The Image type's pictures, (H, W, 3) uint8 arrays of any strides, as the
// painter's pixels, and as the PNG bytes Jupyter shows (Image._repr_png_).

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "render/DrawingSurface.h"

namespace vantrel {

namespace py = pybind11;

// An (H, W, 3) uint8 array, any strides, as the painter's pixels.
std::vector<TPixel> PixelsOf(py::handle image, std::int32_t& width, std::int32_t& height);

// The picture as a PNG file's bytes, as save writes one.
py::bytes EncodePng(py::handle image);

}  // namespace vantrel
