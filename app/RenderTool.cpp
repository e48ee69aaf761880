// vantrel-render: draws an .xyz file as the viewer's first picture shows it and
// saves that picture as a bitmap, without a window.
//
//   vantrel-render [--atom-size N] [--colors N] [--scale X] [--width W]
//                  [--height H] [--drawing WxH] [--bpp 8|16|24|32] INPUT.xyz OUTPUT.bmp
//
// Exit status: 0 written; 1 an error, whose message is the last line on
// standard error and after which no output file exists (an existing one is
// left as it was); 2 a usage error. Standard input is never read.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/NumberText.h"
#include "core/Parallel.h"
#include "render/BitmapFile.h"
#include "render/LoadSequence.h"
#include "render/RasterSurface.h"
#include "render/ViewerState.h"
#include "view/Defaults.h"

namespace vantrel {
namespace {

constexpr const char* kUsage =
    "usage: vantrel-render [--atom-size N] [--colors N] [--scale X] [--width W] [--height H]\n"
    "                      [--drawing WxH] [--bpp 8|16|24|32] INPUT.xyz OUTPUT.bmp\n"
    "Draws INPUT.xyz as the viewer first shows it and saves the picture as a bitmap.\n"
    "Defaults: --atom-size 65 --colors 5 --scale 1.2 --width 900 --height 680 --bpp 32.\n"
    "--width and --height are the viewer window's outer size; the drawing is that\n"
    "less 10 x 29 pixels. --drawing WxH sets the drawing's size instead, for a window\n"
    "whose frame makes its client area smaller than its outer size.\n"
    "Reals use the decimal separator of the locale (LC_ALL, LC_NUMERIC, LANG).\n";

// The option texts as given; an absent one takes the settings window's default.
struct TRenderOptions {
  std::optional<std::string> AtomSize, Colors, Scale, Width, Height, Drawing, Bpp;
  std::string Input, Output;
};

struct TOptionName {
  std::string_view Name;
  std::optional<std::string> TRenderOptions::*Field;
};
constexpr TOptionName kOptions[] = {
    {"--atom-size", &TRenderOptions::AtomSize}, {"--colors", &TRenderOptions::Colors},
    {"--scale", &TRenderOptions::Scale},        {"--width", &TRenderOptions::Width},
    {"--height", &TRenderOptions::Height},      {"--drawing", &TRenderOptions::Drawing},
    {"--bpp", &TRenderOptions::Bpp},
};

enum class TParsed { Run, Help, UsageError };

TParsed ParseArguments(int argc, char** argv, TRenderOptions& options, std::string& problem) {
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") return TParsed::Help;
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const TOptionName* option = nullptr;
    for (const TOptionName& o : kOptions) {
      if (o.Name == name) option = &o;
    }
    if (option == nullptr) {
      problem = "unknown option '" + std::string(arg) + "'";
      return TParsed::UsageError;
    }
    if (equals != std::string_view::npos) {
      options.*(option->Field) = std::string(arg.substr(equals + 1));
    } else if (i + 1 < argc) {
      options.*(option->Field) = std::string(argv[++i]);
    } else {
      problem = "option '" + std::string(name) + "' needs a value";
      return TParsed::UsageError;
    }
  }
  if (operands.size() != 2) {
    problem = operands.size() < 2 ? "missing INPUT.xyz or OUTPUT.bmp" : "too many operands";
    return TParsed::UsageError;
  }
  if (options.Drawing) {
    const std::size_t x = options.Drawing->find('x');
    const auto digits = [](std::string_view t) {
      return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view text = *options.Drawing;
    if (x == std::string::npos || !digits(text.substr(0, x)) || !digits(text.substr(x + 1))) {
      problem = "option '--drawing' takes WIDTHxHEIGHT, two whole numbers, not '" + *options.Drawing + "'";
      return TParsed::UsageError;
    }
  }
  options.Input = operands[0];
  options.Output = operands[1];
  return TParsed::Run;
}

std::int32_t IntegerOption(const std::optional<std::string>& text, const char* fallback) {
  return TextToInt32(text ? *text : fallback);
}

// Defaults are the settings window's texts read with '.', so they never fail
// where the regional separator is a comma; a given value uses the region's.
float RealOption(const std::optional<std::string>& text, const char* fallback, char separator) {
  return text ? TextToSingle(*text, separator) : TextToSingle(fallback, '.');
}

void Render(const TRenderOptions& options) {
  TViewer viewer;
  viewer.Format.Reload();
  const char separator = viewer.Format.DecimalSeparator;
  // The settings window's order, so the first bad field is the one reported.
  TSettings& settings = viewer.Settings;
  const TSettingTexts& defaults = kDefaultSettingTexts;
  settings.AtomSize = IntegerOption(options.AtomSize, defaults.AtomSize);
  settings.ShadeCount = IntegerOption(options.Colors, defaults.ShadeCount);
  settings.ScaleFactor = RealOption(options.Scale, defaults.ScaleFactor, separator);
  settings.ZoomStep = TextToSingle(defaults.ZoomStep, '.');
  settings.MaxScroll = TextToInt32(defaults.MaxScroll);
  const TViewSize size{IntegerOption(options.Width, defaults.CanvasWidth),
                       IntegerOption(options.Height, defaults.CanvasHeight)};
  const int bitsPerPixel = IntegerOption(options.Bpp, "32");

  // The drawing surface lies inside the window's frame; too small a window
  // leaves no pixels, and an empty file is written. Without a window manager
  // the client area is the outer size.
  TDrawingSize drawing = DrawingSize(size.Width, size.Height);
  if (options.Drawing) {
    const std::size_t x = options.Drawing->find('x');
    drawing = {TextToInt32(options.Drawing->substr(0, x)), TextToInt32(options.Drawing->substr(x + 1))};
  }
  const auto clamp = [](std::int64_t v) { return static_cast<std::int32_t>(v < 0 ? 0 : v); };
  const std::int32_t width = clamp(drawing.Width);
  const std::int32_t height = clamp(drawing.Height);
  BitmapFileSize(width, height, bitsPerPixel);  // refuse a depth or size before any work

  viewer.Reader.XyzFileName = options.Input;
  TRasterSurface surface(width, height);
  const TParallel parallel;  // VANTREL_THREADS, or every core
  LoadXyzFile(viewer, size, TSceneTarget::FrontToBack(surface, parallel));
  SaveBitmapFile(options.Output, surface.Pixels(), width, height, bitsPerPixel);
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "%s\n", WithFullStop(message).c_str());
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  // Nothing is read from standard input; a reader opening "/dev/stdin" finds it empty.
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    if (null != STDIN_FILENO) close(null);
  }

  vantrel::TRenderOptions options;
  std::string problem;
  switch (vantrel::ParseArguments(argc, argv, options, problem)) {
    case vantrel::TParsed::Help:
      std::fputs(vantrel::kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case vantrel::TParsed::UsageError:
      std::fprintf(stderr, "vantrel-render: %s\n%s", problem.c_str(), vantrel::kUsage);
      return 2;
    case vantrel::TParsed::Run:
      break;
  }
  try {
    vantrel::Render(options);
  } catch (const vantrel::TError& e) {
    vantrel::PrintError(e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    vantrel::PrintError("Out of memory");
    return 1;
  } catch (const std::exception& e) {
    vantrel::PrintError(e.what());
    return 1;
  }
  return 0;
}
