#pragma once
// vantrel-render's command line. Parsing checks the form of every option and
// their combinations (a failure is a usage error, exit status 2); the values
// of the settings window's fields stay texts here, converted later in the
// window's order and by its rules, so their failures carry its messages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/FileNamePattern.h"
#include "app/FrameRange.h"
#include "app/Shard.h"
#include "app/VideoFile.h"
#include "molecule/ExtendedXyz.h"
#include "view/Defaults.h"

namespace vantrel {

// The help text; its first line is the usage line.
extern const char* const kRenderUsage;

enum class TImageFormat { Bmp, Png };

// One --turn: a drag step's rotation, x first.
struct TTurn {
  float X = 0, Y = 0;
  friend bool operator==(const TTurn&, const TTurn&) = default;
};

enum class TFrameChoice { Whole, One, All };
inline constexpr std::int64_t kLastFrame = -1;

struct TRenderOptions {
  // The settings window's fields as typed; an absent one takes its default.
  std::optional<std::string> AtomSize, Colors, Scale, Width, Height;
  std::optional<std::string> Bpp;         // bitmaps only
  std::optional<TDrawingSize> Drawing;    // --drawing WxH
  std::vector<TTurn> Turns;               // in the order given
  bool Fit = false;
  TColumnChoice Columns;                  // --columns; the viewer's rule without it
  TFrameChoice Frames = TFrameChoice::Whole;
  std::int64_t Frame = 0;                 // 1-based, or kLastFrame, with TFrameChoice::One
  TImageFormat Format = TImageFormat::Bmp;
  int PngLevel = 1;
  bool Transparent = false;
  std::string Input;                      // "-" is standard input
  std::string Output;                     // "-" is standard output
  TFileNamePattern OutputPattern;         // with TFrameChoice::All, pictures
  std::optional<TVideoFormat> Video;      // with TFrameChoice::All, OUTPUT a video
  int Fps = 25;
  int Progress = -1;                      // --progress 1, --no-progress 0, else the terminal decides
  // A movie's part and its shared view, all with TFrameChoice::All.
  std::optional<TFrameRange> FrameRange;  // --frames
  std::optional<TShardChoice> Shard;      // --shard
  std::string View, SaveView;             // --view, --save-view; empty: none
  bool Stats = false;                     // --stats
  bool ToStandardOutput() const { return Output == "-"; }
  bool FromStandardInput() const { return Input == "-"; }
  // Only --save-view runs without an OUTPUT.
  bool DrawsPictures() const { return !Output.empty(); }
};

// args[0] is the program's name. On a usage error, problem says what is wrong.
TParsed ParseRenderArguments(const std::vector<std::string>& args, TRenderOptions& options, std::string& problem);

}  // namespace vantrel
