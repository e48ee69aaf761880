#include "render/BitmapFile.h"

#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Error.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kHeadersSize = 14 + 40;
constexpr std::uint32_t kPaletteEntries = 256;

// Cube levels 0, 51, ..., 255: a channel goes to the nearest one.
constexpr std::uint8_t CubeLevel(std::uint32_t channel) {
  // Adding 25, half of 51 rounded down, makes the division round to nearest: 25 gives 50 / 51 = 0,
  // 26 gives 1, and 255 gives 280 / 51 = 5, the top level.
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
  // Rounds the bits up to whole words, then counts bytes: 3 pixels at 24 bits give (72 + 31) / 32
  // * 4 = 12, which is 9 bytes of colour and 3 of padding.
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel) + 31) / 32 * 4;
}

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Shifts put the low byte first on any host, as the bitmap format requires.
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
      Put16(out + 2 * x, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else {
      // Must match the entry order of MakePalette: white is 36 * 5 + 6 * 5 + 5 = 215, the last
      // cube entry.
      out[x] = static_cast<std::uint8_t>(36 * CubeLevel(r) + 6 * CubeLevel(g) + CubeLevel(b));
    }
  }
}

template <int kBitsPerPixel>
void EncodeRows(const TPixel* pixels, std::int32_t width, std::int32_t height, std::size_t rowSize,
                std::uint8_t* data) {
  for (std::int32_t y = 0; y < height; ++y) {
    // The bottom row of the picture comes first; padding bytes stay 0.
    const TPixel* row = pixels + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width);
    EncodeRow<kBitsPerPixel>(row, width, data + static_cast<std::size_t>(y) * rowSize);
  }
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write to path lands in: path itself, or what its symbolic links name.
std::string ResolveTarget(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a dangling link: create beside it, like a plain name
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// Creates a new file beside target with a name no one else has, O_EXCL so an
// existing file is never opened, and 0666 so the umask applies as to any new file.
int CreateTemporary(const std::string& target, std::string& name) {
  const std::string directory = DirectoryOf(target);
  const std::string base = target.substr(target.find_last_of('/') + 1);
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ static_cast<std::uint64_t>(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = directory + "/." + base + "." + std::to_string(random() % 1000000000000u) + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes, detail::TWriteFunction writeFunction) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t chunk = left < (std::size_t{1} << 30) ? left : (std::size_t{1} << 30);
    const ssize_t n = writeFunction(fd, p, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or a device that takes nothing more
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::uint32_t BitmapFileSize(std::int32_t width, std::int32_t height, int bitsPerPixel) {
  if (width < 0 || height < 0) Fail(kInvalidBitmapSizeMessage);
  if (bitsPerPixel != 32 && bitsPerPixel != 24 && bitsPerPixel != 16 && bitsPerPixel != 8) {
    Fail("Unsupported colour depth: " + std::to_string(bitsPerPixel) + " bits per pixel");
  }
  // Cannot wrap: the largest row is 2^33 - 4 bytes and height is below 2^31, so even with the
  // headers the sum stays under 2^64.
  const std::uint64_t pixelBytes = RowSize(width, bitsPerPixel) * static_cast<std::uint64_t>(height);
  const std::uint32_t tableBytes = bitsPerPixel <= 8 ? 4 * kPaletteEntries : 0;
  const std::uint64_t fileSize = kHeadersSize + tableBytes + pixelBytes;
  if (fileSize > UINT32_MAX) Fail("The image is too large for a bitmap file");
  return static_cast<std::uint32_t>(fileSize);
}

std::vector<std::uint8_t> EncodeBitmap(const TPixel* pixels, std::int32_t width, std::int32_t height,
                                       int bitsPerPixel) {
  const std::uint32_t fileSize = BitmapFileSize(width, height, bitsPerPixel);
  const std::uint32_t tableBytes = bitsPerPixel <= 8 ? 4 * kPaletteEntries : 0;
  const std::uint32_t pixelBytes = fileSize - kHeadersSize - tableBytes;
  const auto rowSize = static_cast<std::size_t>(RowSize(width, bitsPerPixel));
  std::vector<std::uint8_t> file(static_cast<std::size_t>(fileSize), 0);
  std::uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, fileSize);
  Put32(h + 10, kHeadersSize + tableBytes);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<std::uint32_t>(width));
  Put32(h + 22, static_cast<std::uint32_t>(height));
  Put16(h + 26, 1);
  Put16(h + 28, static_cast<std::uint32_t>(bitsPerPixel));
  Put32(h + 34, pixelBytes);
  Put32(h + 46, tableBytes / 4);
  if (tableBytes != 0) std::memcpy(h + kHeadersSize, kPalette.data(), tableBytes);

  std::uint8_t* data = h + kHeadersSize + tableBytes;
  // Rows of zero width hold no bytes: 0 x 2^31 must not take 2^31 steps.
  if (rowSize == 0) return file;
  switch (bitsPerPixel) {
    case 32: EncodeRows<32>(pixels, width, height, rowSize, data); break;
    case 24: EncodeRows<24>(pixels, width, height, rowSize, data); break;
    case 16: EncodeRows<16>(pixels, width, height, rowSize, data); break;
    default: EncodeRows<8>(pixels, width, height, rowSize, data); break;
  }
  return file;
}

void detail::WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                TWriteFunction writeFunction) {
  const std::string cannotCreate = "Cannot create file " + path;
  const std::string target = ResolveTarget(path);

  // An existing target must be a regular file we may write: renaming over a
  // read-only file, a folder or a device would do what opening it could not.
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists) {
    if (!S_ISREG(existing.st_mode)) Fail(cannotCreate);
    const int probe = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) Fail(cannotCreate);
    close(probe);
  }

  std::string temporary;
  const int fd = CreateTemporary(target, temporary);
  if (fd < 0) Fail(cannotCreate);
  auto abandon = [&](const std::string& message) {
    close(fd);
    unlink(temporary.c_str());
    Fail(message);
  };
  if (exists && fchmod(fd, existing.st_mode & 07777) != 0) abandon(cannotCreate);
  if (!WriteAll(fd, bytes, writeFunction)) abandon(kStreamWriteErrorMessage);
  // close reports what a network file system held back.
  if (close(fd) != 0) {
    unlink(temporary.c_str());
    Fail(kStreamWriteErrorMessage);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    Fail(cannotCreate);
  }
}

void WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  detail::WriteFileReplacing(path, bytes, &::write);
}

void SaveBitmapFile(const std::string& path, const TPixel* pixels, std::int32_t width,
                    std::int32_t height, int bitsPerPixel) {
  if (width < 0 || height < 0) Fail(kInvalidBitmapSizeMessage);
  if (width == 0 || height == 0) {
    WriteFileReplacing(path, {});
    return;
  }
  WriteFileReplacing(path, EncodeBitmap(pixels, width, height, bitsPerPixel));
}

}  // namespace vantrel
