#pragma once
// PNG files through libpng: 8-bit RGB, or RGB with an alpha channel for a
// transparent background, written a row at a time as the rows are handed over.

#include <cstdint>

#include "io/ByteSink.h"
#include "render/DrawingSurface.h"

namespace vantrel {

struct TPngOptions {
  int Level = 1;             // zlib's compression level, 0 (none) to 9 (smallest)
  bool Transparent = false;  // an alpha channel, taken from the pixels' top byte
};

// Writes width x height pixels (0xAARRGGBB, rows top down): red, green and
// blue as they are, and with Transparent an alpha of the top byte (0xFF opaque,
// 0 clear); without it the top byte is ignored. Beside the pixels it needs
// libpng's few rows and zlib's window. A size below 1 x 1 fails with "Invalid
// image size", a level outside 0..9 with "Unsupported PNG compression level:
// N", and libpng's own refusals with "PNG encoder error: " and its text; the
// sink's failures pass through.
void WritePng(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height,
              const TPngOptions& options);

}  // namespace vantrel
