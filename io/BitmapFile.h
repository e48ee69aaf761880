#pragma once
// Windows bitmap files: the 14-byte file header, the 40-byte information
// header, uncompressed bottom-up rows padded to 4 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/ByteSink.h"
#include "render/DrawingSurface.h"

namespace vantrel {

inline constexpr const char* kInvalidImageSizeMessage = "Invalid image size";

// Writes width x height pixels (0xAARRGGBB, rows top down, the top byte
// ignored) as a bitmap file at 32, 24, 16 (5-5-5) or 8 bits per pixel (with a
// colour table), a row at a time: beside the pixels it needs one encoded row.
//   32: blue, green, red, 0 per pixel.       24: blue, green, red, rows padded.
//   16: 0RRRRRGG GGGBBBBB, the top 5 bits of each channel, little-endian.
//    8: an index into a 256-entry table whose first 216 entries are the
//       6 x 6 x 6 cube of levels 0, 51, ..., 255 (red slowest, blue fastest;
//       black, white and the greys 51 apart are exact), the rest black; each
//       channel goes to its nearest level, which is the nearest cube colour.
// Fails before it writes a byte with "Invalid image size" for a negative size,
// with "Unsupported colour depth: N bits per pixel" for another depth, and
// with "The image is too large for a bitmap file" when the file would pass
// 4 GiB; the sink's own failures pass through.
void WriteBitmap(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height, int bitsPerPixel);

// WriteBitmap into memory.
std::vector<std::uint8_t> EncodeBitmap(const TPixel* pixels, std::int32_t width, std::int32_t height,
                                       int bitsPerPixel);

// The size in bytes of the file WriteBitmap would make, with its failures,
// so a caller can refuse a picture before it allocates one.
std::uint32_t BitmapFileSize(std::int32_t width, std::int32_t height, int bitsPerPixel);

// WriteBitmap into a TReplacingFile (io/ReplacingFile.h), committed. A
// surface of zero pixels writes an empty file; every failure of WriteBitmap
// comes before the file is touched.
void SaveBitmapFile(const std::string& path, const TPixel* pixels, std::int32_t width,
                    std::int32_t height, int bitsPerPixel);

}  // namespace vantrel
