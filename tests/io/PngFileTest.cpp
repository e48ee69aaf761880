#include "io/PngFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/io/SaveTestSupport.h"
#include "tests/support/PngDecoder.h"

namespace vantrel {
namespace {

using testing::ErrorOf;

// 4 x 3: odd colours, the painter's white and black, and a clear white whose
// top byte is 0, as a transparent background leaves it.
const std::vector<TPixel> kPicture = {
    0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456,  //
    0xFFFFFFFF, 0xFF000000, 0x00FFFFFF, 0xFFF3EFD3,  //
    0x00FFFFFF, 0x00FFFFFF, 0xFFFEFDFC, 0xFF010203,
};

std::vector<std::uint8_t> Encode(const std::vector<TPixel>& pixels, std::int32_t width, std::int32_t height,
                                 TPngOptions options) {
  TMemorySink sink;
  WritePng(sink, pixels.data(), width, height, options);
  return sink.Bytes;
}

TEST(PngFileTest, OpaquePicturesAreRgbAtEveryLevel) {
  for (const int level : {0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    const testing::TDecodedPng png = testing::DecodePng(Encode(kPicture, 4, 3, {level, false}));
    ASSERT_EQ(png.Problem, "");
    EXPECT_EQ(png.ColorType, 2);
    EXPECT_EQ(png.Width, 4u);
    EXPECT_EQ(png.Height, 3u);
    EXPECT_EQ(png.Chunks.front(), "IHDR");
    EXPECT_EQ(png.Chunks.back(), "IEND");
    const std::vector<std::uint32_t> expected = {
        0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456,  //
        0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFF3EFD3,  //
        0xFFFFFFFF, 0xFFFFFFFF, 0xFFFEFDFC, 0xFF010203,
    };
    EXPECT_EQ(png.Pixels, expected);
  }
}

TEST(PngFileTest, TransparentPicturesTakeTheirAlphaFromTheTopByte) {
  const testing::TDecodedPng png = testing::DecodePng(Encode(kPicture, 4, 3, {1, true}));
  ASSERT_EQ(png.Problem, "");
  EXPECT_EQ(png.ColorType, 6);
  EXPECT_EQ(png.Pixels, std::vector<std::uint32_t>(kPicture.begin(), kPicture.end()));
}

// libpng refuses widths beyond a million unless told otherwise.
TEST(PngFileTest, WideAndTallPicturesEncode) {
  for (const auto& [width, height] : {std::pair{1000001, 1}, std::pair{1, 1000001}}) {
    SCOPED_TRACE(width);
    std::vector<TPixel> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF0080FFu);
    pixels.back() = 0xFF000000u;
    const testing::TDecodedPng png = testing::DecodePng(Encode(pixels, width, height, {}));
    ASSERT_EQ(png.Problem, "");
    EXPECT_EQ(png.Pixels.front(), 0xFF0080FFu);
    EXPECT_EQ(png.Pixels.back(), 0xFF000000u);
  }
}

// Bands of many rows, of one row each (a row past the band's size), the last
// one short, and a picture of one band: every thread count writes the bytes
// one thread writes, and they decode to the picture.
TEST(PngFileTest, BandsEncodedSideBySideAreTheOneThreadBytes) {
  struct TCase {
    const char* Name;
    std::int32_t Width, Height;
    TPngOptions Options;
  };
  const TCase cases[] = {
      {"bands of many rows", 890, 651, {1, false}},
      {"a row a band, transparent", 30000, 7, {1, true}},
      {"stored, no compression", 400, 300, {0, false}},
      {"smallest", 400, 300, {9, true}},
      {"one band", 40, 3, {1, false}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    std::vector<TPixel> pixels(static_cast<std::size_t>(row.Width) * static_cast<std::size_t>(row.Height));
    std::uint32_t state = 7;  // runs of a colour and noise, as discs on white give
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      pixels[i] = (i / 37) % 3 == 0 ? 0xFFFFFFFFu : (state >> 8) | (i % 5 == 0 ? 0u : 0xFF000000u);
    }
    const std::vector<std::uint8_t> one = Encode(pixels, row.Width, row.Height, row.Options);
    const testing::TDecodedPng png = testing::DecodePng(one);
    ASSERT_EQ(png.Problem, "");
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const TPixel alpha = row.Options.Transparent ? pixels[i] & 0xFF000000u : 0xFF000000u;
      ASSERT_EQ(png.Pixels[i], alpha | (pixels[i] & 0xFFFFFFu)) << "pixel " << i;
    }
    for (const int threads : {2, 3, 0}) {
      SCOPED_TRACE(threads);
      const TParallel parallel(threads > 0 ? threads : ThreadsFromEnvironment());
      TMemorySink sink;
      WritePng(sink, pixels.data(), row.Width, row.Height, row.Options, parallel);
      EXPECT_TRUE(sink.Bytes == one);
    }
  }
}

class TFailingSink final : public TByteSink {
 public:
  explicit TFailingSink(std::size_t allowed) : allowed_(allowed) {}
  void Write(const std::uint8_t*, std::size_t count) override {
    if (count > allowed_) FailStreamWrite();
    allowed_ -= count;
  }

 private:
  std::size_t allowed_;
};

TEST(PngFileTest, RefusalsAndSinkFailuresAreErrors) {
  TMemorySink sink;
  EXPECT_EQ(ErrorOf([&] { WritePng(sink, kPicture.data(), 0, 3, {}); }), "Invalid image size");
  EXPECT_EQ(ErrorOf([&] { WritePng(sink, kPicture.data(), 4, -1, {}); }), "Invalid image size");
  EXPECT_EQ(ErrorOf([&] { WritePng(sink, kPicture.data(), 4, 3, {10, false}); }), "Unsupported PNG compression level: 10");
  EXPECT_EQ(ErrorOf([&] { WritePng(sink, kPicture.data(), 4, 3, {-1, false}); }), "Unsupported PNG compression level: -1");
  EXPECT_TRUE(sink.Bytes.empty());
  // The signature is written first, the header next, the rows last: a sink
  // that stops at each of them.
  for (const std::size_t allowed : {0u, 8u, 40u}) {
    SCOPED_TRACE(allowed);
    TFailingSink failing(allowed);
    EXPECT_EQ(ErrorOf([&] { WritePng(failing, kPicture.data(), 4, 3, {}); }), "Stream write error");
  }
  // Bands written by whichever thread's turn it is: a sink that stops in a
  // middle band's chunk or in the end chunk, on one thread and on three.
  constexpr std::int32_t kWidth = 890, kHeight = 300;
  std::vector<TPixel> pixels(std::size_t{kWidth} * kHeight);
  std::uint32_t state = 3;
  for (TPixel& p : pixels) p = 0xFF000000u | (state = state * 1664525u + 1013904223u) >> 8;
  const std::size_t whole = Encode(pixels, kWidth, kHeight, {}).size();
  for (const std::size_t allowed : {whole / 2, whole - 3}) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::to_string(allowed) + " bytes, " + std::to_string(threads) + " threads");
      TFailingSink failing(allowed);
      EXPECT_EQ(ErrorOf([&] { WritePng(failing, pixels.data(), kWidth, kHeight, {}, TParallel(threads)); }),
                "Stream write error");
    }
  }
}

// Bands go to the sink as they are encoded: a 36 MB picture needs a band of
// filtered rows, its deflated bytes and zlib's window beside it, not its file.
TEST(PngFileTest, EncodingNeedsLittleMoreMemoryThanThePicture) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine hide the figure";
#endif
  constexpr std::int32_t kSide = 3000;
  constexpr std::int64_t kPictureBytes = std::int64_t{kSide} * kSide * 4;
  for (const int level : {0, 1}) {
    SCOPED_TRACE(level);
    const std::int64_t growth = testing::PeakGrowthInChild(
        [] {
          std::vector<TPixel> pixels(static_cast<std::size_t>(kSide) * kSide);
          std::uint32_t state = 1;  // noise, so the compressed file is about as large as the picture
          for (TPixel& p : pixels) p = 0xFF000000u | (state = state * 1664525u + 1013904223u) >> 8;
          return pixels;
        },
        [&](const std::vector<TPixel>& pixels) {
          TFailingSink counting(SIZE_MAX);
          WritePng(counting, pixels.data(), kSide, kSide, {level, false});
        });
    ASSERT_GE(growth, 0) << "the child failed";
    EXPECT_LE(growth, kPictureBytes / 10);
  }
}

}  // namespace
}  // namespace vantrel
