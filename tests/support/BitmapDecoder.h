#pragma once
// A decoder for the bitmap files the program writes, written from the file
// format alone (not from the encoder), so tests can check a file's pixels.
// Reads the 14-byte file header and the 40-byte information header,
// uncompressed bottom-up rows padded to 4 bytes, at 8 (with a colour table),
// 16 (5-5-5), 24 and 32 bits per pixel. A malformed file fails the test.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::testing {

// The little-endian number of size bytes at offset at; 0, and a failure, past the end.
inline std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int size) {
  if (at + static_cast<std::size_t>(size) > bytes.size()) {
    ADD_FAILURE() << "field at " << at << " beyond the file's " << bytes.size() << " bytes";
    return 0;
  }
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

struct TDecodedBitmap {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  int BitsPerPixel = 0;
  std::vector<std::uint32_t> Pixels;  // 0xFFRRGGBB, rows top down
};

inline TDecodedBitmap DecodeBitmap(const std::string& bytes) {
  TDecodedBitmap d;
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) {
    ADD_FAILURE() << "not a bitmap file (" << bytes.size() << " bytes)";
    return d;
  }
  EXPECT_EQ(LittleEndian(bytes, 2, 4), bytes.size()) << "file size field";
  EXPECT_EQ(LittleEndian(bytes, 14, 4), 40u) << "information header size";
  EXPECT_EQ(LittleEndian(bytes, 30, 4), 0u) << "compression";
  d.Width = static_cast<std::int32_t>(LittleEndian(bytes, 18, 4));
  d.Height = static_cast<std::int32_t>(LittleEndian(bytes, 22, 4));
  d.BitsPerPixel = static_cast<int>(LittleEndian(bytes, 28, 2));
  const std::size_t offset = LittleEndian(bytes, 10, 4);
  const std::size_t bits = static_cast<std::size_t>(d.BitsPerPixel);
  const std::size_t rowSize = (static_cast<std::size_t>(d.Width) * bits + 31) / 32 * 4;
  EXPECT_EQ(LittleEndian(bytes, 34, 4), rowSize * static_cast<std::size_t>(d.Height)) << "pixel data size";
  if (bytes.size() != offset + rowSize * static_cast<std::size_t>(d.Height)) {
    ADD_FAILURE() << "pixel data of " << bytes.size() - offset << " bytes for " << d.Width << " x " << d.Height;
    return d;
  }
  const auto byte = [&bytes](std::size_t at) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])); };
  const auto bgr = [&byte](std::size_t at) { return 0xFF000000u | byte(at + 2) << 16 | byte(at + 1) << 8 | byte(at); };
  for (std::int32_t y = 0; y < d.Height; ++y) {
    const std::size_t row = offset + rowSize * static_cast<std::size_t>(d.Height - 1 - y);
    for (std::int32_t x = 0; x < d.Width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * bits / 8;
      switch (d.BitsPerPixel) {
        case 32:
        case 24:
          d.Pixels.push_back(bgr(at));
          break;
        case 16: {
          const std::uint32_t v = LittleEndian(bytes, at, 2);
          d.Pixels.push_back(0xFF000000u | ((v >> 10) & 31u) << 19 | ((v >> 5) & 31u) << 11 | (v & 31u) << 3);
          break;
        }
        case 8:
          d.Pixels.push_back(bgr(54 + 4 * static_cast<std::size_t>(byte(at))));
          break;
        default:
          ADD_FAILURE() << d.BitsPerPixel << " bits per pixel";
          return d;
      }
    }
  }
  return d;
}

}  // namespace vantrel::testing
