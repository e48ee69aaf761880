#pragma once
// Windows bitmap files: the 14-byte file header, the 40-byte information
// header, uncompressed bottom-up rows padded to 4 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "render/DrawingSurface.h"

namespace vantrel {

inline constexpr const char* kInvalidBitmapSizeMessage = "Invalid image size";
inline constexpr const char* kStreamWriteErrorMessage = "Stream write error";

// Encodes width x height pixels (0xFFRRGGBB, rows top down) at 32, 24, 16 (5-5-5)
// or 8 bits per pixel (with a colour table).
//   32: blue, green, red, 0 per pixel.       24: blue, green, red, rows padded.
//   16: 0RRRRRGG GGGBBBBB, the top 5 bits of each channel, little-endian.
//    8: an index into a 256-entry table whose first 216 entries are the
//       6 x 6 x 6 cube of levels 0, 51, ..., 255 (red slowest, blue fastest;
//       black, white and the greys 51 apart are exact), the rest black; each
//       channel goes to its nearest level, which is the nearest cube colour.
// Fails with "Invalid image size" for a negative size, with "Unsupported
// colour depth: N bits per pixel" for another depth, and with "The image is
// too large for a bitmap file" when the file would pass 4 GiB.
std::vector<std::uint8_t> EncodeBitmap(const TPixel* pixels, std::int32_t width, std::int32_t height,
                                       int bitsPerPixel);

// The size in bytes of the file EncodeBitmap would make, with its failures,
// so a caller can refuse a picture before it allocates one.
std::uint32_t BitmapFileSize(std::int32_t width, std::int32_t height, int bitsPerPixel);


// Writes bytes to path through a temporary file in the same folder, renamed over
// path only once every byte is written: a failure never damages an existing file.
// "Cannot create file %s" (with path) when it cannot be created; "Stream write
// error" when a write stops short. A new file gets 0666 less the umask, a
// replaced one keeps its permission bits; a symbolic link is followed, so the
// file it names is replaced. Only a regular file is ever replaced.
void WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes);

// EncodeBitmap + WriteFileReplacing. A surface of zero pixels writes an empty
// file; a negative size fails with "Invalid image size" before anything is written.
void SaveBitmapFile(const std::string& path, const TPixel* pixels, std::int32_t width,
                    std::int32_t height, int bitsPerPixel);

namespace detail {
// The write(2) that WriteFileReplacing uses, replaceable so tests can make a
// write stop short or fail the way a full disk does.
using TWriteFunction = ssize_t (*)(int fd, const void* buffer, std::size_t count);
void WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes,
                        TWriteFunction writeFunction);
}  // namespace detail

}  // namespace vantrel
