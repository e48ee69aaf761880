// Fuzzes the bitmap encoder's size arithmetic: widths, heights and bit depths
// anywhere in the 32-bit range, with pixel buffers of exactly width x height.
// Every call must either fail cleanly with TError or return exactly the bytes
// its own header declares; small pictures at a supported depth must encode,
// and at 32 and 24 bits their pixels must read back. Small pictures also go
// through the PNG writer at a drawn level, opaque or transparent, and must
// read back through the tests' own decoder (zlib and the format alone).
//
// Sizes whose pixels would not fit in memory here are passed only when the
// file could not be written at all (a negative side, or more than the 32-bit
// size fields hold): then the encoder must refuse before it reads a pixel.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/Error.h"
#include "fuzz/FuzzInput.h"
#include "io/BitmapFile.h"
#include "io/PngFile.h"
#include "tests/support/PngDecoder.h"

namespace {

using vantrel::TPixel;

[[noreturn]] void Mismatch(const char* what, std::int32_t w, std::int32_t h, int bpp) {
  std::fprintf(stderr, "bitmap encoder: %s for %d x %d at %d bits\n", what, w, h, bpp);
  std::abort();
}

constexpr std::int64_t kMaxPixels = 4096;

std::int32_t Dimension(vantrel::TFuzzInput& in) {
  const std::uint8_t tag = in.Byte();
  switch (tag % 4) {
    case 0: return static_cast<std::int32_t>(in.Byte() % 70) - 1;  // small, and -1
    case 1: return static_cast<std::int32_t>(in.U32());
    case 2: {
      const auto delta = static_cast<std::int8_t>(in.Byte());
      return static_cast<std::int32_t>((std::int64_t{1} << (tag / 4 % 31)) + delta);
    }
    default: return std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(in.Byte());
  }
}

int Depth(vantrel::TFuzzInput& in) {
  constexpr int kDepths[] = {32, 24, 16, 8, 1, 4, 0, -32};
  const std::uint8_t tag = in.Byte();
  if (tag < 248) return kDepths[tag % 6 < 4 ? tag % 4 : tag % 8];
  return static_cast<std::int8_t>(in.Byte());
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void CheckEncoded(const std::vector<std::uint8_t>& out, const std::vector<TPixel>& pixels, std::int32_t w,
                  std::int32_t h, int bpp) {
  if (out.size() < 54) Mismatch("output shorter than the headers", w, h, bpp);
  if (out[0] != 'B' || out[1] != 'M') Mismatch("no BM signature", w, h, bpp);
  if (Le32(out, 2) != out.size()) Mismatch("file size field differs from the bytes returned", w, h, bpp);
  if (Le32(out, 14) != 40 || Le16(out, 26) != 1) Mismatch("header size or planes", w, h, bpp);
  if (static_cast<std::int32_t>(Le32(out, 18)) != w || static_cast<std::int32_t>(Le32(out, 22)) != h) {
    Mismatch("header size differs from the picture's", w, h, bpp);
  }
  if (Le16(out, 28) != bpp) Mismatch("bits per pixel field", w, h, bpp);
  const std::uint64_t table = bpp <= 8 ? (std::uint64_t{4} << bpp) : 0;
  const std::uint64_t rowSize = (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(bpp) + 31) / 32 * 4;
  const std::uint64_t data = rowSize * static_cast<std::uint64_t>(h);
  if (Le32(out, 10) != 54 + table) Mismatch("pixel data offset", w, h, bpp);
  if (Le32(out, 34) != data) Mismatch("pixel data size field", w, h, bpp);
  if (out.size() != 54 + table + data) Mismatch("output size differs from the rows declared", w, h, bpp);
  if ((bpp != 32 && bpp != 24) || w == 0) return;
  const std::size_t bytesPerPixel = static_cast<std::size_t>(bpp / 8);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::size_t row = 54 + static_cast<std::size_t>(h - 1 - y) * rowSize;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * bytesPerPixel;
      const TPixel p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
      if (out[at] != (p & 0xFF) || out[at + 1] != (p >> 8 & 0xFF) || out[at + 2] != (p >> 16 & 0xFF)) {
        Mismatch("pixel does not read back", w, h, bpp);
      }
    }
  }
}

[[noreturn]] void PngMismatch(const char* what, std::int32_t w, std::int32_t h, const vantrel::TPngOptions& o) {
  std::fprintf(stderr, "PNG writer: %s for %d x %d at level %d%s\n", what, w, h, o.Level,
               o.Transparent ? ", transparent" : "");
  std::abort();
}

// PNG keeps red, green and blue exactly, and the top byte as alpha when asked.
void CheckPng(const std::vector<TPixel>& pixels, std::int32_t w, std::int32_t h, std::uint8_t choice) {
  const vantrel::TPngOptions options{choice % 10, (choice & 0x80) != 0};
  vantrel::TMemorySink sink;
  vantrel::WritePng(sink, pixels.data(), w, h, options);
  const vantrel::testing::TDecodedPng png = vantrel::testing::DecodePng(sink.Bytes);
  if (!png.Problem.empty()) PngMismatch(png.Problem.c_str(), w, h, options);
  if (png.Width != static_cast<std::uint32_t>(w) || png.Height != static_cast<std::uint32_t>(h)) {
    PngMismatch("the size does not read back", w, h, options);
  }
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const TPixel expected = options.Transparent ? pixels[i] : pixels[i] | 0xFF000000u;
    if (png.Pixels[i] != expected) PngMismatch("a pixel does not read back", w, h, options);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vantrel::TFuzzInput in(data, size);
  const std::int32_t w = Dimension(in);
  const std::int32_t h = Dimension(in);
  const int bpp = Depth(in);

  const bool supported = bpp == 32 || bpp == 24 || bpp == 16 || bpp == 8;
  const bool negative = w < 0 || h < 0;
  const std::int64_t pixelCount = negative ? 0 : std::int64_t{w} * h;
  bool writable = false;  // a file whose every size field holds its value
  if (!negative && supported) {
    const std::uint64_t rowSize = (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(bpp) + 31) / 32 * 4;
    const long double table = bpp == 8 ? 1024.0L : 0.0L;
    const long double total = 54.0L + table + static_cast<long double>(rowSize) * static_cast<long double>(h);
    writable = total <= 4294967295.0L;
  }
  if (writable && pixelCount > kMaxPixels) return 0;  // would need the real pixels

  std::vector<TPixel> pixels(negative || !writable ? 0 : static_cast<std::size_t>(pixelCount));
  for (TPixel& p : pixels) p = in.U32();  // the top byte too: alpha for PNG, ignored by bitmaps
  try {
    const std::vector<std::uint8_t> out = vantrel::EncodeBitmap(pixels.data(), w, h, bpp);
    if (!supported) Mismatch("encoded at a depth it does not support", w, h, bpp);
    if (negative) Mismatch("encoded a negative size", w, h, bpp);
    if (!writable) Mismatch("encoded a picture too large for its size fields", w, h, bpp);
    CheckEncoded(out, pixels, w, h, bpp);
  } catch (const vantrel::TError&) {
    if (supported && writable && w > 0 && h > 0) Mismatch("refused a small picture", w, h, bpp);
  }
  if (!negative && writable && w > 0 && h > 0) CheckPng(pixels, w, h, in.Byte());
  return 0;
}
