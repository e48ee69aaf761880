#pragma once
// Windows bitmap files: the 14-byte file header, the 40-byte information
// header, uncompressed bottom-up rows padded to 4 bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "render/DrawingSurface.h"

namespace vantrel {

// Encodes width x height pixels (0xFFRRGGBB, rows top down) at 32, 24, 16 (5-5-5)
// or 8 bits per pixel (with a colour table).
std::vector<std::uint8_t> EncodeBitmap(const TPixel* pixels, std::int32_t width, std::int32_t height,
                                       int bitsPerPixel);

// Writes bytes to path through a temporary file in the same folder, renamed over
// path only once every byte is written: a failure never damages an existing file.
// "Cannot create file %s" (with path) when it cannot be created; "Stream write
// error" when a write stops short.
void WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes);

// EncodeBitmap + WriteFileReplacing. A surface of zero pixels writes an empty file.
void SaveBitmapFile(const std::string& path, const TPixel* pixels, std::int32_t width,
                    std::int32_t height, int bitsPerPixel);

}  // namespace vantrel
