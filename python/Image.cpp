/*
 * Copies an image array into packed 32-bit pixels and encodes them as a PNG in memory. PixelsOf
 * checks the array and reads it with the GIL held; EncodePng then writes the PNG from that copy
 * without the GIL, when the caller's array is no longer read.
 */
#include "python/Image.h"

#include <pybind11/numpy.h>

#include <cstddef>

#include "core/Error.h"
#include "io/ByteSink.h"
#include "io/PngFile.h"
#include "python/Arguments.h"
#include "python/Exceptions.h"

namespace vantrel {

std::vector<TPixel> PixelsOf(py::handle image, std::int32_t& width, std::int32_t& height) {
  const py::array array = AsArray(image);
  // ndim comes first because shape(2) needs a third axis.
  if (array.ndim() != 3 || array.shape(2) != 3 || array.dtype().kind() != 'u' || array.itemsize() != 1) {
    Raise(PyExc_ValueError,
          "image must be an (H, W, 3) array of uint8, not " + ShapeText(array) + " " + DtypeText(array));
  }
  if (array.shape(0) > INT32_MAX || array.shape(1) > INT32_MAX) Raise(PyExc_ValueError, "Invalid image size.");
  height = static_cast<std::int32_t>(array.shape(0));
  width = static_cast<std::int32_t>(array.shape(1));
  std::vector<TPixel> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const auto* data = static_cast<const std::uint8_t*>(array.data());
  // Strides count bytes and can be negative, as in a flipped view, so each pixel's address is
  // worked out from them.
  const py::ssize_t sy = array.strides(0), sx = array.strides(1), sc = array.strides(2);
  for (py::ssize_t y = 0; y < height; ++y) {
    for (py::ssize_t x = 0; x < width; ++x) {
      const std::uint8_t* p = data + y * sy + x * sx;
      // Opaque alpha, then red, green and blue: (255, 128, 0) becomes 0xFFFF8000.
      pixels[static_cast<std::size_t>(y * width + x)] =
          0xFF000000u | (TPixel{p[0]} << 16) | (TPixel{p[sc]} << 8) | TPixel{p[2 * sc]};
    }
  }
  return pixels;
}

py::bytes EncodePng(py::handle image) {
  std::int32_t width = 0, height = 0;
  const std::vector<TPixel> pixels = PixelsOf(image, width, height);
  TMemorySink sink;
  try {
    WithoutGil([&] { WritePng(sink, pixels.data(), width, height, TPngOptions{}); });
  } catch (const TError& e) {
    RaiseViewerError(e);
  }
  return py::bytes(reinterpret_cast<const char*>(sink.Bytes.data()), sink.Bytes.size());
}

}  // namespace vantrel
