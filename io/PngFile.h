#pragma once
// PNG files: 8-bit RGB, or RGB with an alpha channel for a transparent
// background. The rows are cut into bands of a fixed height (about 64 KiB of
// filtered rows each, at least one row); each band is deflated on its own by
// zlib and the bands are joined into the one zlib stream of the file, so the
// file is the same bytes whether one thread encodes it or many. libpng writes
// the file around that stream: signature, header, chunks.

#include <cstdint>

#include "core/Parallel.h"
#include "io/ByteSink.h"
#include "render/DrawingSurface.h"

namespace vantrel {

struct TPngOptions {
  int Level = 1;             // zlib's compression level, 0 (none) to 9 (smallest)
  bool Transparent = false;  // an alpha channel, taken from the pixels' top byte
};

// Writes width x height pixels (0xAARRGGBB, rows top down): red, green and
// blue as they are, and with Transparent an alpha of the top byte (0xFF opaque,
// 0 clear); without it the top byte is ignored. Beside the pixels it needs, per
// thread, a band of filtered rows, its deflated bytes and zlib's state. A size
// below 1 x 1 fails with "Invalid image size", a level outside 0..9 with
// "Unsupported PNG compression level: N", zlib's and libpng's refusals with
// "PNG encoder error: " and their text, and std::bad_alloc where either has no
// memory; the sink's failures pass through.
// Bands go to the sink in order as they are encoded.
void WritePng(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height,
              const TPngOptions& options);

// The same bytes, the bands encoded side by side on the threads of parallel;
// the sink is written by one thread at a time.
void WritePng(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height,
              const TPngOptions& options, const TParallel& parallel);

}  // namespace vantrel
