/*
 * Checks a bitmap encoder twice over: the 24 and 32-bit output byte by byte at fixed header and
 * row offsets, and the 16 and 8-bit output through a separate decoder, since those depths lose
 * colour. Refused sizes and depths are provoked with a null picture. The file tests then build on
 * the encoder ones, comparing a saved file with the bytes EncodeBitmap returns for the same small
 * picture. The last test measures how much memory a large save adds at each depth.
 */
#include "io/BitmapFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Error.h"
#include "tests/io/SaveTestSupport.h"
#include "tests/support/BitmapDecoder.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Reads a little-endian value. Each byte is widened to 32 bits before its shift, so a top byte
// above 0x7F never lands in the sign bit of an int. The index is not checked, so callers first
// assert the size of the buffer.
std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint32_t Read16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8;
}

using testing::ErrorOf;

// A 3 x 2 picture: odd width, so 24-bit rows need padding.
const std::vector<TPixel> kPicture = {
    0xFFFF0000, 0xFF00FF00, 0xFF0000FF,  // top row: red, green, blue
    0xFFFFFFFF, 0xFF000000, 0xFF123456,  // bottom row
};

// Both depths give 12-byte rows: 3 pixels of 3 bytes make 9, padded to a multiple of 4, and 3 of 4
// bytes make 12 with no padding. The file is 54 + 24 = 78 bytes either way.
TEST(BitmapFileTest, HeadersAndPixelsAt24And32Bits) {
  struct Case {
    int bpp;
    std::uint32_t rowSize;
  };
  for (const Case k : {Case{24, 12}, Case{32, 12}}) {
    SCOPED_TRACE(k.bpp);
    const std::vector<std::uint8_t> b = EncodeBitmap(kPicture.data(), 3, 2, k.bpp);
    const std::uint32_t pixelBytes = k.rowSize * 2;
    ASSERT_EQ(b.size(), 54 + pixelBytes);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // Pairs of offset and expected 32-bit value. The height at 22 is positive, which in this
    // format means the bottom row is stored first. The two 16-bit fields, planes and depth, are
    // read separately below.
    const std::pair<std::size_t, std::uint32_t> fields32[] = {
        {2, 54 + pixelBytes}, {6, 0}, {10, 54}, {14, 40}, {18, 3}, {22, 2}, {30, 0},
        {34, pixelBytes}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
    for (auto [at, value] : fields32) EXPECT_EQ(Read32(b, at), value) << "offset " << at;
    EXPECT_EQ(Read16(b, 26), 1u);
    EXPECT_EQ(Read16(b, 28), static_cast<std::uint32_t>(k.bpp));

    const std::size_t bytesPerPixel = static_cast<std::size_t>(k.bpp / 8);
    for (int y = 0; y < 2; ++y) {
      // The top row, y = 0, starts at 54 + 12 = 66 and the bottom row at 54.
      const std::size_t row = 54 + (1 - static_cast<std::size_t>(y)) * k.rowSize;  // bottom-up
      for (int x = 0; x < 3; ++x) {
        const std::size_t at = row + static_cast<std::size_t>(x) * bytesPerPixel;
        const TPixel p = kPicture[static_cast<std::size_t>(y * 3 + x)];
        EXPECT_EQ(b[at + 0], p & 0xFF);
        EXPECT_EQ(b[at + 1], (p >> 8) & 0xFF);
        EXPECT_EQ(b[at + 2], (p >> 16) & 0xFF);
        // The fourth byte is 0 although every source pixel has 0xFF on top, so the alpha is not
        // carried over.
        if (k.bpp == 32) {
          EXPECT_EQ(b[at + 3], 0);
        }
      }
      // Covers bytes 9 to 11 of a 24-bit row; at 32 bits the loop has nothing to do.
      for (std::size_t pad = 3 * bytesPerPixel; pad < k.rowSize; ++pad) EXPECT_EQ(b[row + pad], 0);
    }
  }
}

// The colour of pixel (x, y) as the shared decoder reads it, without alpha.
std::uint32_t DecodedRgb(const std::vector<std::uint8_t>& b, int x, int y) {
  const testing::TDecodedBitmap d = testing::DecodeBitmap(std::string(b.begin(), b.end()));
  return d.Pixels.at(static_cast<std::size_t>(y * d.Width + x)) & 0xFFFFFFu;
}

TEST(BitmapFileTest, SixteenAndEightBitsDecodeToNearbyColours) {
  const std::vector<std::uint8_t> b16 = EncodeBitmap(kPicture.data(), 3, 2, 16);
  // Three 2-byte pixels make 6 bytes, padded to 8 per row.
  ASSERT_EQ(b16.size(), 54u + 2 * 8);
  EXPECT_EQ(Read32(b16, 46), 0u);
  EXPECT_EQ(DecodedRgb(b16, 0, 0), 0xF80000u);
  EXPECT_EQ(DecodedRgb(b16, 1, 0), 0x00F800u);
  EXPECT_EQ(DecodedRgb(b16, 0, 1), 0xF8F8F8u);
  // Each channel keeps its top five bits and the rest read back as 0: 0x12 gives 0x10, 0x34 gives
  // 0x30 and 0x56 gives 0x50.
  EXPECT_EQ(DecodedRgb(b16, 2, 1), 0x103050u);

  const std::vector<std::uint8_t> b8 = EncodeBitmap(kPicture.data(), 3, 2, 8);
  // The palette is 256 entries of 4 bytes and pushes the pixels to offset 1078; rows of 3 bytes
  // are padded to 4.
  ASSERT_EQ(b8.size(), 54u + 1024 + 2 * 4);
  EXPECT_EQ(Read32(b8, 10), 54u + 1024);
  EXPECT_EQ(Read32(b8, 46), 256u);
  EXPECT_EQ(DecodedRgb(b8, 0, 0), 0xFF0000u);
  EXPECT_EQ(DecodedRgb(b8, 2, 0), 0x0000FFu);
  EXPECT_EQ(DecodedRgb(b8, 0, 1), 0xFFFFFFu);
  EXPECT_EQ(DecodedRgb(b8, 1, 1), 0x000000u);
  // The nearest level is taken, not the one below: 0x56 is 86, which is 16 away from 102 but 35
  // from 51.
  EXPECT_EQ(DecodedRgb(b8, 2, 1), 0x003366u);  // 0x12 0x34 0x56 -> levels 0, 51, 102
}

TEST(BitmapFileTest, BadSizesAndDepthsFailBeforeAnyPixelIsRead) {
  struct Case {
    std::int32_t width, height;
    int bpp;
    const char* message;
  };
  const Case cases[] = {
      {-1, 5, 32, "Invalid image size"},
      {5, -1, 24, "Invalid image size"},
      {3, 2, 15, "Unsupported colour depth: 15 bits per pixel"},
      {70000, 70000, 32, "The image is too large for a bitmap file"},
      {2147483647, 2147483647, 8, "The image is too large for a bitmap file"},
      {32768, 32768, 32, "The image is too large for a bitmap file"},  // exactly 4 GiB of pixels
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height));
    // The null picture makes the order matter: reading even one pixel before the checks would
    // crash instead of raising the message.
    EXPECT_EQ(ErrorOf([&] { EncodeBitmap(nullptr, k.width, k.height, k.bpp); }), k.message);
  }
  // No pixels, however many empty rows: the headers alone, at once.
  EXPECT_EQ(EncodeBitmap(nullptr, 0, 2147483647, 32).size(), 54u);
}

TEST(BitmapFileTest, SaveOfAnEmptySurfaceWritesZeroBytesAndANegativeOneNothing) {
  testing::TTempFolder dir;
  const std::string target = dir.File("picture.bmp");
  dir.Write("picture.bmp", "old");
  // An empty surface gives a file of 0 bytes here, not the 54 bytes of headers that EncodeBitmap
  // returns for a width of 0. The old content must go as well.
  SaveBitmapFile(target, nullptr, 0, 7, 32);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);

  // The save above emptied the file, so it needs content again to show that the two refusals leave
  // it alone.
  dir.Write("picture.bmp", "old");
  EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(target, nullptr, -1, 7, 32); }), "Invalid image size");
  EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(target, kPicture.data(), 3, 2, 12); }),
            "Unsupported colour depth: 12 bits per pixel");
  EXPECT_EQ(testing::ReadFileBytes(target), "old");

  SaveBitmapFile(target, kPicture.data(), 3, 2, 24);
  const std::string written = testing::ReadFileBytes(target);
  const std::vector<std::uint8_t> expected = EncodeBitmap(kPicture.data(), 3, 2, 24);
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), expected);
  EXPECT_EQ(testing::FolderNames(dir.Path), (std::vector<std::string>{"picture.bmp"}));
}

// A save streams its rows into the file: beside the picture it needs one
// encoded row and the write buffer, not the whole file. A 3000 x 3000 picture
// is 36 MB; a file built whole would add 9 MB at 8 bits and 36 MB at 32.
TEST(BitmapFileTest, SavingNeedsLittleMoreMemoryThanThePicture) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine hide the figure";
#endif
  testing::TTempFolder dir;
  constexpr std::int32_t kSide = 3000;
  constexpr std::int64_t kPictureBytes = std::int64_t{kSide} * kSide * 4;
  for (const int bpp : {8, 16, 24, 32}) {
    SCOPED_TRACE(bpp);
    // The first callback builds the picture and the second saves it, so that only the save counts
    // towards the limit of 3.6 MB. Even the smallest file, 9 MB at 8 bits, would break that limit
    // if it were held whole.
    const std::int64_t growth = testing::PeakGrowthInChild(
        [] { return std::vector<TPixel>(static_cast<std::size_t>(kSide) * kSide, 0xFF336699u); },
        [&](const std::vector<TPixel>& pixels) { SaveBitmapFile(dir.File("big.bmp"), pixels.data(), kSide, kSide, bpp); });
    ASSERT_GE(growth, 0) << "the child failed";
    EXPECT_LE(growth, kPictureBytes / 10);
    EXPECT_EQ(fs::file_size(dir.File("big.bmp")), 54u + (bpp == 8 ? 1024u : 0u) +
                                                  static_cast<std::uintmax_t>((kSide * bpp + 31) / 32 * 4) * kSide);
  }
}

}  // namespace
}  // namespace vantrel
