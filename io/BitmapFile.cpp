/*
 * Encodes a picture of 32-bit pixels as an uncompressed bitmap, sent to a byte sink, a memory
 * buffer or a file. The size calculation doubles as the check of the arguments, so it runs before
 * any header byte is written. Headers come first, then the colour table at 8 bits, then one padded
 * row after another through a single reused row buffer. The cube arithmetic that picks an 8-bit
 * index and the table built at compile time must agree on the same ordering.
 */
#include "io/BitmapFile.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "core/Error.h"
#include "io/ReplacingFile.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kHeadersSize = 14 + 40;
constexpr std::uint32_t kPaletteEntries = 256;

// Cube levels 0, 51, ..., 255: a channel goes to the nearest one.
constexpr std::uint8_t CubeLevel(std::uint32_t channel) {
  // Adding 25 before the division rounds to the nearest level: 25 gives 50 / 51 = 0, 26 gives 1,
  // and 255 gives 280 / 51 = 5. No tie can occur, as the midpoints fall between whole numbers.
  return static_cast<std::uint8_t>((channel + 25) / 51);
}

constexpr std::array<std::uint8_t, 4 * kPaletteEntries> MakePalette() {
  std::array<std::uint8_t, 4 * kPaletteEntries> table{};  // blue, green, red, 0; black after the cube
  for (std::uint32_t i = 0; i < 216; ++i) {
    table[4 * i + 0] = static_cast<std::uint8_t>(51 * (i % 6));
    table[4 * i + 1] = static_cast<std::uint8_t>(51 * (i / 6 % 6));
    table[4 * i + 2] = static_cast<std::uint8_t>(51 * (i / 36));
  }
  return table;
}
constexpr auto kPalette = MakePalette();
static_assert(kPalette[4 * 215] == 255 && kPalette[4 * 215 + 2] == 255 && kPalette[4 * 216] == 0);

// Rows padded to whole 32-bit words. In 64 bits nothing here can wrap, as
// width is below 2^31.
std::uint64_t RowSize(std::int32_t width, int bitsPerPixel) {
  // Rounds bits up to whole words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
  // 12 bytes of which 3 are padding.
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel) + 31) / 32 * 4;
}

// Low byte first whatever the host's byte order; bits above the lowest 16 are dropped.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFFu);
  Put16(p + 2, v >> 16);
}

// One row per depth, so the loop holds no switch and the 32-bit one vectorizes.
template <int kBitsPerPixel>
void EncodeRow(const TPixel* row, std::int32_t width, std::uint8_t* out) {
  for (std::int32_t x = 0; x < width; ++x) {
    const TPixel p = row[x];
    const std::uint32_t r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
    if constexpr (kBitsPerPixel == 32) {
      const std::uint32_t v = p & 0x00FFFFFFu;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out + 4 * x, &v, 4);  // the pixel's own bytes: blue, green, red, 0
      } else {
        Put32(out + 4 * x, v);
      }
    } else if constexpr (kBitsPerPixel == 24) {
      out[3 * x + 0] = static_cast<std::uint8_t>(b);
      out[3 * x + 1] = static_cast<std::uint8_t>(g);
      out[3 * x + 2] = static_cast<std::uint8_t>(r);
    } else if constexpr (kBitsPerPixel == 16) {
      // Red 255, green 128, blue 8 become 31, 16 and 1, so 0x7E01, stored as 01 7E.
      Put16(out + 2 * x, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else {
      // Must mirror MakePalette. Red 200, green 100, blue 30 have levels 4, 2 and 1, so index 144
      // + 12 + 1 = 157, whose entry holds 204, 102 and 51.
      out[x] = static_cast<std::uint8_t>(36 * CubeLevel(r) + 6 * CubeLevel(g) + CubeLevel(b));
    }
  }
}

template <int kBitsPerPixel>
void WriteRows(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height) {
  const auto rowSize = static_cast<std::size_t>(RowSize(width, kBitsPerPixel));
  std::vector<std::uint8_t> row(rowSize, 0);  // the padding bytes stay 0
  for (std::int32_t y = height - 1; y >= 0; --y) {  // the bottom row of the picture comes first
    // The row offset is multiplied as size_t because a picture of 50000 x 50000 pixels fits the
    // file limit at 8 bits, yet its pixel count exceeds a signed 32-bit integer.
    EncodeRow<kBitsPerPixel>(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width, row.data());
    sink.Write(row.data(), rowSize);
  }
}

}  // namespace

std::uint32_t BitmapFileSize(std::int32_t width, std::int32_t height, int bitsPerPixel) {
  if (width < 0 || height < 0) Fail(kInvalidImageSizeMessage);
  if (bitsPerPixel != 32 && bitsPerPixel != 24 && bitsPerPixel != 16 && bitsPerPixel != 8) {
    Fail("Unsupported colour depth: " + std::to_string(bitsPerPixel) + " bits per pixel");
  }
  // Even the largest width and height at 32 bits stay below 2^64 with headers and table added, so
  // the limit test below sees the true size.
  const std::uint64_t pixelBytes = RowSize(width, bitsPerPixel) * static_cast<std::uint64_t>(height);
  const std::uint32_t tableBytes = bitsPerPixel <= 8 ? 4 * kPaletteEntries : 0;
  const std::uint64_t fileSize = kHeadersSize + tableBytes + pixelBytes;
  if (fileSize > UINT32_MAX) Fail("The image is too large for a bitmap file");
  return static_cast<std::uint32_t>(fileSize);
}

void WriteBitmap(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height, int bitsPerPixel) {
  const std::uint32_t fileSize = BitmapFileSize(width, height, bitsPerPixel);
  const std::uint32_t tableBytes = bitsPerPixel <= 8 ? 4 * kPaletteEntries : 0;
  // Cannot wrap, since fileSize already includes both amounts subtracted.
  const std::uint32_t pixelBytes = fileSize - kHeadersSize - tableBytes;
  std::uint8_t h[kHeadersSize] = {};
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, fileSize);
  // Where the pixel rows start: 54, or 54 + 1024 = 1078 with the colour table.
  Put32(h + 10, kHeadersSize + tableBytes);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<std::uint32_t>(width));
  // A positive height declares bottom-up rows, which is the order WriteRows sends.
  Put32(h + 22, static_cast<std::uint32_t>(height));
  Put16(h + 26, 1);
  Put16(h + 28, static_cast<std::uint32_t>(bitsPerPixel));
  Put32(h + 34, pixelBytes);
  Put32(h + 46, tableBytes / 4);
  sink.Write(h, kHeadersSize);
  if (tableBytes != 0) sink.Write(kPalette.data(), tableBytes);

  // Rows of zero width hold no bytes: 0 x 2^31 must not take 2^31 steps.
  if (pixelBytes == 0) return;
  switch (bitsPerPixel) {
    case 32: WriteRows<32>(sink, pixels, width, height); break;
    case 24: WriteRows<24>(sink, pixels, width, height); break;
    case 16: WriteRows<16>(sink, pixels, width, height); break;
    // Only 8 can arrive here, as BitmapFileSize has refused other depths.
    default: WriteRows<8>(sink, pixels, width, height); break;
  }
}

std::vector<std::uint8_t> EncodeBitmap(const TPixel* pixels, std::int32_t width, std::int32_t height,
                                       int bitsPerPixel) {
  TMemorySink sink;
  sink.Bytes.reserve(BitmapFileSize(width, height, bitsPerPixel));
  WriteBitmap(sink, pixels, width, height, bitsPerPixel);
  // Bytes is a member, not a local variable, so without the move the return would copy the whole
  // encoded file.
  return std::move(sink.Bytes);
}

void SaveBitmapFile(const std::string& path, const TPixel* pixels, std::int32_t width,
                    std::int32_t height, int bitsPerPixel) {
  if (width < 0 || height < 0) Fail(kInvalidImageSizeMessage);
  const bool empty = width == 0 || height == 0;
  // Called for its failures alone; the size is discarded. An empty picture skips this, so its
  // depth goes unchecked.
  if (!empty) BitmapFileSize(width, height, bitsPerPixel);  // a bad depth or size before the file
  TReplacingFile file(path);
  if (!empty) WriteBitmap(file, pixels, width, height, bitsPerPixel);
  file.Commit();
}

}  // namespace vantrel
