#pragma once
// A decoder for the PNG files the program writes, written from the format
// alone (not from libpng), with zlib for the inflate: it
// checks the signature, every chunk's CRC and the header, and undoes all five
// row filters. Enough for 8-bit RGB and RGBA pictures without interlacing;
// anything else is reported as a problem. The tests that use it link zlib.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::testing {

struct TDecodedPng {
  std::string Problem;  // empty when the file decoded
  std::uint32_t Width = 0, Height = 0;
  int ColorType = -1;                   // 2 RGB, 6 RGBA
  std::vector<std::string> Chunks;      // chunk types in file order
  std::vector<std::uint32_t> Pixels;    // 0xAARRGGBB, alpha 0xFF without an alpha channel
};

inline TDecodedPng DecodePng(const std::vector<std::uint8_t>& file) {
  const auto Problem = [](std::string text) {
    TDecodedPng failed;
    failed.Problem = std::move(text);
    return failed;
  };
  TDecodedPng png;
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 | std::uint32_t{file[at + 2]} << 8 |
           std::uint32_t{file[at + 3]};
  };
  static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) return Problem("no PNG signature");
  std::vector<std::uint8_t> compressed;
  std::size_t at = 8;
  while (png.Chunks.empty() || png.Chunks.back() != "IEND") {
    if (at + 12 > file.size()) return Problem("truncated chunk");
    const std::uint32_t length = be32(at);
    if (at + 12 + length > file.size()) return Problem("truncated chunk data");
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::uint8_t* data = file.data() + at + 8;
    if (crc32(0, file.data() + at + 4, length + 4) != be32(at + 8 + length)) return Problem("bad CRC in " + type);
    png.Chunks.push_back(type);
    if (type == "IHDR") {
      if (length != 13) return Problem("IHDR of " + std::to_string(length) + " bytes");
      png.Width = be32(at + 8);
      png.Height = be32(at + 12);
      png.ColorType = data[9];
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return Problem("unexpected IHDR fields");
      }
    } else if (type == "IDAT") {
      compressed.insert(compressed.end(), data, data + length);
    }
    at += 12 + length;
  }
  if (at != file.size()) return Problem("bytes after IEND");
  if (png.Chunks.front() != "IHDR") return Problem("IHDR is not first");

  const std::size_t channels = png.ColorType == 6 ? 4 : 3;
  const std::size_t stride = png.Width * channels;
  std::vector<std::uint8_t> raw((stride + 1) * png.Height);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawSize, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
      rawSize != raw.size()) {
    return Problem("IDAT does not inflate to the picture's rows");
  }
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  for (std::uint32_t y = 0; y < png.Height; ++y) {
    const std::uint8_t* in = raw.data() + y * (stride + 1);
    const int filter = in[0];
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= channels ? row[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return Problem("unknown filter " + std::to_string(filter));
      }
      row[i] = static_cast<std::uint8_t>(in[1 + i] + predicted);
    }
    for (std::size_t x = 0; x < png.Width; ++x) {
      const std::uint8_t* p = row.data() + x * channels;
      const std::uint32_t alpha = channels == 4 ? p[3] : 0xFFu;
      png.Pixels.push_back(alpha << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
    previous.swap(row);
  }
  return png;
}

}  // namespace vantrel::testing
