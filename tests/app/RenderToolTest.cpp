// vantrel-render run as a user runs it: exit status, the last line of
// standard error, and the file it leaves, decoded by an independent reader.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef QT_GUI_LIB
#include <QImage>
#endif

#include "core/DecimalSeparator.h"
#include "core/Error.h"
#include "render/LoadSequence.h"
#include "render/RasterSurface.h"
#include "render/ViewerState.h"

extern char** environ;

namespace vantrel {
namespace {

namespace fs = std::filesystem;

class RenderToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantrel-render-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    Write("water.xyz", "3\nwater\nO 0.0 0.0 0.0\nH 0.76 0.59 0.1\nH -0.76 0.59 -0.1\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  struct TRun {
    int Status = -1;
    std::string Out, Err;
    std::string LastErrLine() const {
      std::string e = Err;
      if (!e.empty() && e.back() == '\n') e.pop_back();
      return e.substr(e.find_last_of('\n') == std::string::npos ? 0 : e.find_last_of('\n') + 1);
    }
  };

  // Runs the tool in the temporary folder with the given locale, its output
  // streams captured in files there.
  TRun Run(std::vector<std::string> args, const std::string& locale = "C") const {
    args.insert(args.begin(), VANTREL_RENDER_TOOL);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // LOCPATH passes through, so a locale built with localedef can serve, and so
    // do the sanitizers' options (their suppressions) in a sanitizer build.
    std::vector<std::string> variables = {"LC_ALL=" + locale};
    for (const char* name : {"LOCPATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> env;
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = Path(".out"), err = Path(".err");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    TRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.Out = Read(".out");
    run.Err = Read(".err");
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  fs::path dir_;
};

// The picture the viewer itself would draw, rendered in this process.
std::vector<TPixel> RenderInProcess(const std::string& input, TSettings settings, TViewSize size) {
  TViewer viewer;
  viewer.Settings = settings;
  viewer.Reader.XyzFileName = input;
  TRasterSurface surface(size.Width - 10, size.Height - 29);
  LoadXyzFile(viewer, size, TSceneTarget::DiscByDisc(surface));
  const TPixel* p = surface.Pixels();
  return {p, p + static_cast<std::ptrdiff_t>(surface.SurfaceWidth()) * surface.SurfaceHeight()};
}

// Decodes an uncompressed 24- or 32-bit bitmap to 0xFFRRGGBB rows, top down.
std::vector<TPixel> DecodeBitmap(const std::string& path, int& width, int& height) {
#ifdef QT_GUI_LIB
  QImage image;
  if (!image.load(QString::fromStdString(path), "BMP")) return {};
  image = image.convertToFormat(QImage::Format_RGB32);
  width = image.width();
  height = image.height();
  std::vector<TPixel> pixels;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) pixels.push_back(0xFF000000u | (row[x] & 0xFFFFFFu));
  }
  return pixels;
#else
  // Without Qt, a reader written from the format alone.
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return {};
  auto u32 = [&](std::size_t at) {
    return std::size_t{b[at]} | std::size_t{b[at + 1]} << 8 | std::size_t{b[at + 2]} << 16 |
           std::size_t{b[at + 3]} << 24;
  };
  const std::size_t w = u32(18), h = u32(22), bytes = (std::size_t{b[28]} | std::size_t{b[29]} << 8) / 8;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  const std::size_t rowSize = (w * bytes + 3) / 4 * 4;
  std::vector<TPixel> pixels;
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t row = u32(10) + (h - 1 - y) * rowSize;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t at = row + x * bytes;
      pixels.push_back(0xFF000000u | TPixel{b[at + 2]} << 16 | TPixel{b[at + 1]} << 8 | TPixel{b[at]});
    }
  }
  return pixels;
#endif
}

TEST_F(RenderToolTest, WritesThePictureTheViewerDraws) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    TSettings settings;
    TViewSize size;
  };
  const Case cases[] = {
      {"defaults", {}, {1.2f, 0.3f, 65, 5, 2000}, {900, 680}},
      {"options at 24 bits", {"--atom-size", "21", "--colors=3", "--scale", "2.5", "--width", "301", "--height=230",
                              "--bpp", "24"}, {2.5f, 0.3f, 21, 3, 2000}, {301, 230}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> args = k.options;
    args.insert(args.end(), {"water.xyz", "out.bmp"});
    const TRun run = Run(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    int width = 0, height = 0;
    const std::vector<TPixel> file = DecodeBitmap(Path("out.bmp"), width, height);
    EXPECT_EQ(width, k.size.Width - 10);
    EXPECT_EQ(height, k.size.Height - 29);
    const std::vector<TPixel> expected = RenderInProcess(Path("water.xyz"), k.settings, k.size);
    ASSERT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected) << "the pixels differ";
    EXPECT_NE(std::count(expected.begin(), expected.end(), kWhitePixel), static_cast<std::ptrdiff_t>(expected.size()))
        << "nothing was drawn";
  }
}

std::string InProcessLoadError(const std::string& input) {
  TViewer viewer;
  viewer.Settings = {1.2f, 0.3f, 65, 5, 2000};
  viewer.Reader.XyzFileName = input;
  TRasterSurface surface(890, 651);
  try {
    LoadXyzFile(viewer, {900, 680}, TSceneTarget::DiscByDisc(surface));
  } catch (const TError& e) {
    return WithFullStop(e.what());
  }
  return "(no error)";
}

TEST_F(RenderToolTest, ErrorsLeaveNoOutputAndAnOldOneUntouched) {
  Write("flat.xyz", "1\none atom has no extent\nC 1.0 2.0 3.0\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"missing input", {"missing.xyz"}, InProcessLoadError(Path("missing.xyz"))},
      {"molecule without extent", {"flat.xyz"}, InProcessLoadError(Path("flat.xyz"))},
      {"comma under '.'", {"--scale", "1,2", "water.xyz"}, "'1,2' is not a valid floating point value."},
      {"integer with a tail", {"--atom-size", "65x", "water.xyz"}, "'65x' is not a valid integer value."},
      {"scale beyond single", {"--scale", "1e39", "water.xyz"}, "Floating point overflow."},
      // The settings window's order: atom size, colours, scale, then the size.
      {"first bad field wins", {"--height", "h", "--scale", "s", "--colors", "c", "water.xyz"},
       "'c' is not a valid integer value."},
      {"scale before width", {"--width", "w", "--scale", "s", "water.xyz"}, "'s' is not a valid floating point value."},
      {"depth", {"--bpp", "12", "water.xyz"}, "Unsupported colour depth: 12 bits per pixel."},
      {"too large", {"--width", "2000000000", "--height", "2000000000", "water.xyz"},
       "The image is too large for a bitmap file."},
      {"output folder missing", {"water.xyz", "no/such/out.bmp"}, "Cannot create file no/such/out.bmp."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Write("old.bmp", "old picture");
    std::vector<std::string> args = k.args;
    if (args.back().ends_with(".xyz")) args.push_back("old.bmp");
    const TRun run = Run(args);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.LastErrLine(), k.message);
    EXPECT_EQ(Read("old.bmp"), "old picture");
    EXPECT_FALSE(fs::exists(Path("no")));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"flat.xyz", "old.bmp", "water.xyz"}));  // no temporaries
}

TEST_F(RenderToolTest, RegionalCommaIsTheSeparator) {
  const std::string locale = "de_DE.UTF-8";
  // The test command builds this locale into the build tree and names its folder.
  if (const char* folder = std::getenv("VANTREL_TEST_LOCPATH")) setenv("LOCPATH", folder, 1);
  if (DecimalSeparatorOfLocale(locale) != ',') GTEST_SKIP() << locale << " is not installed";
  Write("comma.xyz", "2\n\nO 0,0 0,0 0,0\nH 0,76 0,59 0,1\n");  // the file is read the same way
  EXPECT_EQ(Run({"--scale", "1,5", "comma.xyz", "out.bmp"}, locale).Status, 0);
  EXPECT_EQ(Run({"--scale", "1.5", "comma.xyz", "out.bmp"}, locale).LastErrLine(),
            "'1.5' is not a valid floating point value.");
  EXPECT_EQ(Run({"comma.xyz", "default.bmp"}, locale).Status, 0) << "the default scale must not fail";
}

TEST_F(RenderToolTest, HelpUsageErrorsAndTinyWindows) {
  const TRun help = Run({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("usage: vantrel-render", 0), 0u) << help.Out;

  const std::vector<std::vector<std::string>> usageErrors = {
      {"water.xyz"}, {"water.xyz", "a.bmp", "b.bmp"}, {"--bogus", "water.xyz", "a.bmp"}, {"water.xyz", "a.bmp", "--width"},
  };
  for (const auto& args : usageErrors) {
    SCOPED_TRACE(args.back());
    const TRun run = Run(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("usage: vantrel-render"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("a.bmp")));
  }

  // A window no larger than its frame has no drawing surface: an empty file.
  const TRun tiny = Run({"--width", "10", "--height", "-5", "water.xyz", "tiny.bmp"});
  EXPECT_EQ(tiny.Status, 0) << tiny.Err;
  EXPECT_TRUE(fs::exists(Path("tiny.bmp")));
  EXPECT_EQ(Read("tiny.bmp"), "");
}

}  // namespace
}  // namespace vantrel
