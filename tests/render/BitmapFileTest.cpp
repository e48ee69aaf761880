/*
 * Checks the bitmap encoder byte by byte and the file writer against a real file system. The
 * encoder tests read headers, pixels and palette back with Read32, Read16 and DecodedRgb. The
 * writer tests each work in their own TempFolder and provoke failures through permissions, a
 * file-size limit or a substitute write function. After a failure they expect the error text, the
 * old content and no stray temporary file. The last test joins both halves through SaveBitmapFile.
 */
#include "render/BitmapFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Little-endian: bytes 0x36, 0, 0, 0 give 54. Each byte is widened before its shift, so a high top
// byte cannot run into the sign bit of an int.
std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint32_t Read16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8;
}

// Only TError is turned into text; any other exception escapes and fails the test. The fallback
// text makes a missing error show up as a plain mismatch.
std::string ErrorOf(auto&& action) {
  try {
    action();
  } catch (const TError& e) {
    return e.what();
  }
  return "(no error)";
}

// A 3 x 2 picture: odd width, so 24-bit rows need padding.
const std::vector<TPixel> kPicture = {
    0xFFFF0000, 0xFF00FF00, 0xFF0000FF,  // top row: red, green, blue
    0xFFFFFFFF, 0xFF000000, 0xFF123456,  // bottom row
};

TEST(BitmapFileTest, HeadersAndPixelsAt24And32Bits) {
  struct Case {
    int bpp;
    std::uint32_t rowSize;
  };
  // Three pixels take 9 bytes at 24 bits, padded to 12, and exactly 12 at 32 bits, so both depths
  // share a row size.
  for (const Case k : {Case{24, 12}, Case{32, 12}}) {
    SCOPED_TRACE(k.bpp);
    const std::vector<std::uint8_t> b = EncodeBitmap(kPicture.data(), 3, 2, k.bpp);
    const std::uint32_t pixelBytes = k.rowSize * 2;
    ASSERT_EQ(b.size(), 54 + pixelBytes);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // Offsets 26 and 28 are left out because they hold 16-bit fields, read separately below.
    const std::pair<std::size_t, std::uint32_t> fields32[] = {
        {2, 54 + pixelBytes}, {6, 0}, {10, 54}, {14, 40}, {18, 3}, {22, 2}, {30, 0},
        {34, pixelBytes}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
    for (auto [at, value] : fields32) EXPECT_EQ(Read32(b, at), value) << "offset " << at;
    EXPECT_EQ(Read16(b, 26), 1u);
    EXPECT_EQ(Read16(b, 28), static_cast<std::uint32_t>(k.bpp));

    const std::size_t bytesPerPixel = static_cast<std::size_t>(k.bpp / 8);
    for (int y = 0; y < 2; ++y) {
      // The top row, y = 0, starts at 54 + 12 = 66, and the bottom row directly after the headers
      // at 54.
      const std::size_t row = 54 + (1 - static_cast<std::size_t>(y)) * k.rowSize;  // bottom-up
      for (int x = 0; x < 3; ++x) {
        const std::size_t at = row + static_cast<std::size_t>(x) * bytesPerPixel;
        const TPixel p = kPicture[static_cast<std::size_t>(y * 3 + x)];
        // The file holds blue, green, red, the low byte of the pixel first.
        EXPECT_EQ(b[at + 0], p & 0xFF);
        EXPECT_EQ(b[at + 1], (p >> 8) & 0xFF);
        EXPECT_EQ(b[at + 2], (p >> 16) & 0xFF);
        // The fourth byte is 0 although the source pixels carry 0xFF there.
        if (k.bpp == 32) {
          EXPECT_EQ(b[at + 3], 0);
        }
      }
      for (std::size_t pad = 3 * bytesPerPixel; pad < k.rowSize; ++pad) EXPECT_EQ(b[row + pad], 0);
    }
  }
}

// The colour of pixel (x, y) of a 16- or 8-bit file, as a reader decodes it.
std::uint32_t DecodedRgb(const std::vector<std::uint8_t>& b, int x, int y) {
  const std::uint32_t width = Read32(b, 18), height = Read32(b, 22), bpp = Read16(b, 28);
  // Rows round up to whole 4-byte units: 3 pixels at 16 bits are 48 bits, which gives 8 bytes, and
  // at 8 bits 24 bits give 4.
  const std::uint32_t rowSize = (width * bpp + 31) / 32 * 4;
  const std::size_t at = Read32(b, 10) + (height - 1 - static_cast<std::uint32_t>(y)) * rowSize +
                         static_cast<std::uint32_t>(x) * bpp / 8;
  if (bpp == 16) {
    const std::uint32_t v = Read16(b, at);
    // Each 5-bit channel moves to the top of its byte with the low three bits zero, so full
    // intensity reads as 0xF8, not 0xFF.
    return ((v >> 10 & 31) << 19) | ((v >> 5 & 31) << 11) | ((v & 31) << 3);
  }
  // At 8 bits the pixel byte is an index into the 4-byte palette entries after the headers, stored
  // blue first.
  const std::size_t entry = 54 + 4 * std::size_t{b[at]};
  return static_cast<std::uint32_t>(b[entry + 2] << 16 | b[entry + 1] << 8 | b[entry]);
}

TEST(BitmapFileTest, SixteenAndEightBitsDecodeToNearbyColours) {
  const std::vector<std::uint8_t> b16 = EncodeBitmap(kPicture.data(), 3, 2, 16);
  ASSERT_EQ(b16.size(), 54u + 2 * 8);
  EXPECT_EQ(Read32(b16, 46), 0u);
  EXPECT_EQ(DecodedRgb(b16, 0, 0), 0xF80000u);
  EXPECT_EQ(DecodedRgb(b16, 1, 0), 0x00F800u);
  EXPECT_EQ(DecodedRgb(b16, 0, 1), 0xF8F8F8u);
  // Each channel loses its low three bits: 0x12 becomes 0x10, 0x34 becomes 0x30 and 0x56 becomes
  // 0x50.
  EXPECT_EQ(DecodedRgb(b16, 2, 1), 0x103050u);

  const std::vector<std::uint8_t> b8 = EncodeBitmap(kPicture.data(), 3, 2, 8);
  // The palette takes 256 entries of 4 bytes, which moves the pixels 1024 bytes further on.
  ASSERT_EQ(b8.size(), 54u + 1024 + 2 * 4);
  EXPECT_EQ(Read32(b8, 10), 54u + 1024);
  EXPECT_EQ(Read32(b8, 46), 256u);
  EXPECT_EQ(DecodedRgb(b8, 0, 0), 0xFF0000u);
  EXPECT_EQ(DecodedRgb(b8, 2, 0), 0x0000FFu);
  EXPECT_EQ(DecodedRgb(b8, 0, 1), 0xFFFFFFu);
  EXPECT_EQ(DecodedRgb(b8, 1, 1), 0x000000u);
  EXPECT_EQ(DecodedRgb(b8, 2, 1), 0x003366u);  // 0x12 0x34 0x56 -> levels 0, 51, 102
}

TEST(BitmapFileTest, BadSizesAndDepthsFailBeforeAnyPixelIsRead) {
  struct Case {
    std::int32_t width, height;
    int bpp;
    const char* message;
  };
  // The sizes also probe the arithmetic of the check: 2147483647 squared at 8 bits per pixel is
  // nearly 2^65 bits, more than 64-bit integers hold.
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
    // The pixel pointer is null, so the size and depth checks must come before any read.
    EXPECT_EQ(ErrorOf([&] { EncodeBitmap(nullptr, k.width, k.height, k.bpp); }), k.message);
  }
  // No pixels, however many empty rows: the headers alone, at once.
  EXPECT_EQ(EncodeBitmap(nullptr, 0, 2147483647, 32).size(), 54u);
}

// A fresh folder for one test, removed with its contents when the object goes out of scope.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "vantrel-bmp-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // Errors go into this variable because a destructor must not throw, least of all while a
    // failed test unwinds.
    std::error_code ignored;
    // Entries can be removed only while their folder is writable, so the owner's rights come back
    // first.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file when Put
// returns.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

mode_t Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  // The mask drops the file type and keeps the permission bits. As stat follows links, a link
  // reports its target's mode.
  return st.st_mode & 07777;
}

TEST(BitmapFileTest, WriteCreatesOrReplacesAndKeepsPermissions) {
  TempFolder dir;
  // The mask decides the mode of a new file: 0666 without 022 is 0644. It belongs to the whole
  // process, so it is put back below.
  const mode_t mask = umask(022);
  const std::string fresh = dir / "new.bmp";
  WriteFileReplacing(fresh, Bytes("first"));
  EXPECT_EQ(Contents(fresh), "first");
  EXPECT_EQ(Mode(fresh), 0644u);

  const std::string old = dir / "old.bmp";
  // The old text is longer than the new one, so an overwrite without truncation would leave a
  // visible tail.
  Put(old, "a longer old content");
  // 0600 differs from the 0644 a new file would get, which shows that the old mode was carried
  // over.
  chmod(old.c_str(), 0600);
  WriteFileReplacing(old, Bytes("new"));
  EXPECT_EQ(Contents(old), "new");
  EXPECT_EQ(Mode(old), 0600u);

  // A link stays a link; the file it names receives the bytes.
  const std::string link = dir / "link.bmp";
  fs::create_symlink(old, link);
  WriteFileReplacing(link, Bytes("through the link"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Contents(old), "through the link");
  umask(mask);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.bmp", "new.bmp", "old.bmp"}));  // no temporaries
}

TEST(BitmapFileTest, TargetsThatCannotBeCreatedLeaveEverythingAsItWas) {
  TempFolder dir;
  fs::create_directory(dir / "folder.bmp");
  EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(dir / "missing/x.bmp", Bytes("x")); }),
            "Cannot create file " + (dir / "missing/x.bmp"));
  EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(dir / "folder.bmp", Bytes("x")); }),
            "Cannot create file " + (dir / "folder.bmp"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder.bmp"}));

  // Root passes permission checks, so the cases below would not fail for it. The skip returns from
  // here, after the checks above have run.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string readOnly = dir / "read-only.bmp";
  Put(readOnly, "keep");
  // The folder stays writable, so renaming over this file would be allowed; the refusal has to
  // come from the file's own mode.
  chmod(readOnly.c_str(), 0444);
  EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(readOnly, Bytes("x")); }), "Cannot create file " + readOnly);
  EXPECT_EQ(Contents(readOnly), "keep");

  fs::create_directory(dir / "locked");
  chmod((dir / "locked").c_str(), 0555);
  EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(dir / "locked/x.bmp", Bytes("x")); }),
            "Cannot create file " + (dir / "locked/x.bmp"));
}

// A file-size limit makes the kernel stop a write short and then refuse it
// with EFBIG, just as a disk that fills up midway stops with ENOSPC.
TEST(BitmapFileTest, AWriteThatStopsShortKeepsTheOldFile) {
  TempFolder dir;
  const std::string target = dir / "picture.bmp";
  Put(target, "the old picture");
  const std::vector<std::uint8_t> big(100000, 7);

  struct sigaction ignore {}, previous {};
  // By default this signal ends the process; ignored, it lets write return EFBIG instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again without privileges.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string error = ErrorOf([&] { WriteFileReplacing(target, big); });
  // Limit and signal handling are process-wide, so both are restored before any expectation can
  // write output.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(error, "Stream write error");
  EXPECT_EQ(Contents(target), "the old picture");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"picture.bmp"}));
}

TEST(BitmapFileTest, InterruptedAndPartialWritesAreResumed) {
  TempFolder dir;
  const std::string target = dir / "picture.bmp";
  // Every other call is interrupted; the rest write at most 3 bytes.
  static int calls = 0;
  // The reset makes a repeated run in the same process start with an interruption again.
  calls = 0;
  auto choppy = [](int fd, const void* buffer, std::size_t count) -> ssize_t {
    if (calls++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, buffer, count < 3 ? count : 3);
  };
  // The text has 24 bytes, so at 3 bytes a call it takes at least eight successful writes, each
  // after an interruption.
  detail::WriteFileReplacing(target, Bytes("resumed after every stop"), choppy);
  EXPECT_EQ(Contents(target), "resumed after every stop");

  auto full = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(ErrorOf([&] { detail::WriteFileReplacing(target, Bytes("lost"), full); }), "Stream write error");
  EXPECT_EQ(Contents(target), "resumed after every stop");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"picture.bmp"}));
}

TEST(BitmapFileTest, SaveOfAnEmptySurfaceWritesZeroBytesAndANegativeOneNothing) {
  TempFolder dir;
  const std::string target = dir / "picture.bmp";
  Put(target, "old");
  // With width 0 the file ends up with no bytes at all, although EncodeBitmap alone returns 54
  // bytes of headers for an empty picture.
  SaveBitmapFile(target, nullptr, 0, 7, 32);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);

  // The save above emptied the file, so it needs content again to show that a refused size leaves
  // it untouched.
  Put(target, "old");
  EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(target, nullptr, -1, 7, 32); }), "Invalid image size");
  EXPECT_EQ(Contents(target), "old");

  SaveBitmapFile(target, kPicture.data(), 3, 2, 24);
  const std::string written = Contents(target);
  const std::vector<std::uint8_t> expected = EncodeBitmap(kPicture.data(), 3, 2, 24);
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), expected);
}

}  // namespace
}  // namespace vantrel
