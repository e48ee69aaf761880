/*
 * Turns the argument list into TRenderOptions, or into a problem text for the first rule broken.
 * One pass over the arguments checks each value's own form; whatever depends on several options or
 * on OUTPUT waits until the pass is over, so the options may come in any order. TOutputFlags
 * carries the picture and video options across that gap. The closing checks build on one another:
 * operands, view options, kind of output, then the picture's format.
 */
#include "app/RenderOptions.h"

#include <string_view>

#include "core/NumberText.h"

namespace vantrel {

// The defaults in brackets repeat values kept elsewhere, such as Fps 25 and PngLevel 1 in
// TRenderOptions, so a change there needs one here too.
const char* const kRenderUsage =
    "usage: vantrel-render [OPTION]... INPUT.xyz OUTPUT\n"
    "Draws INPUT.xyz as the viewer first shows it and saves the picture: OUTPUT\n"
    "ending in .png (any case) is a PNG file, in .bmp a bitmap; - is standard output.\n"
    "INPUT.xyz may be a pipe or FIFO, and compressed with gzip, xz, zstd or bzip2\n"
    "(known by its first bytes, not its name); - reads standard input.\n"
    "\n"
    "The settings window's fields, with its defaults:\n"
    "  --atom-size N      size of the atoms' discs in pixels (65)\n"
    "  --colors N         number of atom colours; 0 or less draws every disc white (5)\n"
    "  --scale X          multiplies the zoom that fits the molecule to the window (1.2)\n"
    "  --width W          the viewer window's outer width (900)\n"
    "  --height H         the viewer window's outer height (680)\n"
    "--width and --height are the viewer window's outer size; the drawing is that\n"
    "less 10 x 29 pixels. --drawing WxH sets the drawing's size instead, for a window\n"
    "whose frame makes its client area smaller than its outer size.\n"
    "\n"
    "The view:\n"
    "  --turn X,Y         turns the molecule as one drag step does: X degrees about the\n"
    "                     screen's horizontal axis, then Y about its vertical one;\n"
    "                     repeated, the turns follow one another\n"
    "  --fit              the largest scale at which every disc lies inside the\n"
    "                     drawing with a white border (instead of --scale)\n"
    "\n"
    "The atoms:\n"
    "  --columns auto     extended XYZ: each frame's title line names the fields\n"
    "                     (Properties=species:S:1:pos:R:3:...); its atom lines are the\n"
    "                     lines of that many fields\n"
    "  --columns N,X,Y,Z  the fields (from 1) of the name and of x, y and z, on every\n"
    "                     line of at least that many fields\n"
    "Without --columns an atom line has exactly four fields: name x y z. With it,\n"
    "the line after a count line is the frame's title, never an atom.\n"
    "\n"
    "Frames (a frame starts at a line whose only field is a count):\n"
    "  --frame N          draws frame N alone (1 is the first, 'last' the last)\n"
    "  --all-frames       draws every frame to its own file, all in one view fitted to\n"
    "                     all frames; OUTPUT holds one number field: movie-%04d.png;\n"
    "                     or to one video, OUTPUT ending in .mp4, .mkv (lossless),\n"
    "                     .webm or .gif, encoded by ffmpeg (Debian's ffmpeg package)\n"
    "  --fps N            the video's frames per second (25)\n"
    "  --frames F:L[:S]   with --all-frames, only frames F to L (or 'last'), every S-th;\n"
    "                     each file keeps its frame's number in the whole file\n"
    "\n"
    "A movie over many machines (each with --all-frames):\n"
    "  --save-view FILE   saves the movie's view and an index of where each frame\n"
    "                     starts; OUTPUT may then be left out (no pictures)\n"
    "  --view FILE        draws in the saved view instead of fitting, reading only the\n"
    "                     chosen frames' bytes; no view option may go with it\n"
    "  --shard K/N        draws the K-th (from 0) of N nearly equal parts of the frames\n"
    "  --shard slurm      the part of this task of a Slurm job array\n"
    "  --stats            tells on standard error the bytes read and frames drawn\n"
    "\n"
    "The file:\n"
    "  --format png|bmp   the format, whatever OUTPUT ends with (needed with -)\n"
    "  --png-level 0..9   PNG compression, 0 none to 9 smallest (1, fast)\n"
    "  --transparent      PNG with the white background transparent\n"
    "  --bpp 8|16|24|32   bitmap colour depth (32)\n"
    "  --progress, --no-progress\n"
    "                     a progress line on standard error for long runs, or none\n"
    "                     (by default shown when standard error is a terminal)\n"
    "  --help, --version\n"
    "\n"
    "Reals use the decimal separator of the locale (LC_ALL, LC_NUMERIC, LANG); the\n"
    "angles of --turn are always written with a point.\n"
    "Exit status: 0 written; 1 an error, told on the last line of standard error,\n"
    "with no file written; 2 a usage error.\n";

namespace {

// Options that take a value, the texts kept for later conversion or checked now.
enum class TOption {
  AtomSize, Colors, Scale, Width, Height, Drawing, Bpp, Turn, Frame, Format, PngLevel, Fps, Columns, Frames, Shard, View,
  SaveView
};
// Pairs an option's spelling with the case of TakeValue that handles it.
struct TValueOption {
  std::string_view Name;
  TOption Option;
};
// A new option needs an enumerator, a row here and a case in TakeValue; a name without a row is
// refused as unknown. Names are compared whole, so --frame and --frames stay apart and
// abbreviations are not accepted.
constexpr TValueOption kValueOptions[] = {
    {"--atom-size", TOption::AtomSize}, {"--colors", TOption::Colors}, {"--scale", TOption::Scale},
    {"--width", TOption::Width},        {"--height", TOption::Height}, {"--drawing", TOption::Drawing},
    {"--bpp", TOption::Bpp},            {"--turn", TOption::Turn},     {"--frame", TOption::Frame},
    {"--format", TOption::Format},      {"--png-level", TOption::PngLevel}, {"--fps", TOption::Fps},
    {"--columns", TOption::Columns},
    {"--frames", TOption::Frames},      {"--shard", TOption::Shard},   {"--view", TOption::View},
    {"--save-view", TOption::SaveView},
};

// True for one to most ASCII digits and nothing else, so a sign, a space or an empty text fails.
// The cap on the length keeps the later std::stoi and std::stoll from overflowing: 18 digits reach
// 999999999999999999, well inside 64 bits.
bool Digits(std::string_view text, std::size_t most) {
  return !text.empty() && text.size() <= most && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters change, whatever the locale, so the bytes of a UTF-8 file name pass
    // through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The ending must be passed in lower case, since only text is lowered: "A.PNG" ends with ".png".
// The size test has to come first, because for a shorter text the subtraction would wrap around
// and substr would throw.
bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && Lower(text.substr(text.size() - ending.size())) == ending;
}

// The angles are not a settings field: a point, in every locale, so that the
// comma can part them.
bool ParseTurn(const std::string& text, TTurn& turn) {
  const std::size_t comma = text.find(',');
  // Exactly one comma is accepted: "30,-12.5" gives X 30 and Y -12.5, while "30" and "1,2,3" fail.
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return false;
  // When the second angle fails, turn may be half filled; TakeValue then returns without storing
  // it.
  return TryTextToSingle(std::string_view(text).substr(0, comma), '.', turn.X) &&
         TryTextToSingle(std::string_view(text).substr(comma + 1), '.', turn.Y);
}

// The first option given that only a movie takes; empty when none is.
std::string_view MovieOption(const TRenderOptions& options) {
  // The order is that of these tests, not of the command line: with --shard before --frames, the
  // answer is still "--frames".
  if (options.FrameRange) return "--frames";
  if (options.Shard) return "--shard";
  if (!options.View.empty()) return "--view";
  if (!options.SaveView.empty()) return "--save-view";
  return {};
}

// What is given before OUTPUT is known, checked once it is: these options
// belong to pictures or to videos alone.
struct TOutputFlags {
  // These two are optional so that an option given with its default value still counts as given;
  // PngLevel in TRenderOptions is 1 either way.
  std::optional<std::string> Format;
  std::optional<std::string> PngLevel;
  // Kept beside options.Fps, whose 25 does not show whether --fps was given.
  bool Fps = false;
  bool Transparent = false;
};

// Stores the message and returns false, so a failed check can end its function in one statement.
bool Refuse(std::string& problem, std::string text) {
  problem = std::move(text);
  return false;
}

// An option without a value; false when arg is none of them.
bool TakeFlag(std::string_view arg, TRenderOptions& options, TOutputFlags& flags) {
  // The whole argument is compared, so "--fit=1" is not taken here and ends as an unknown option
  // in TakeValueOption.
  if (arg == "--fit") {
    options.Fit = true;
  } else if (arg == "--transparent") {
    flags.Transparent = true;
  } else if (arg == "--progress" || arg == "--no-progress") {
    // When both are given, the later one wins.
    options.Progress = arg == "--progress" ? 1 : 0;
  } else if (arg == "--all-frames") {
    options.Frames = TFrameChoice::All;
  } else if (arg == "--stats") {
    options.Stats = true;
  } else {
    return false;
  }
  return true;
}

// The value of an option that takes one, its form checked now.
bool TakeValue(TOption option, std::string_view name, const std::string& value, TRenderOptions& options,
               TOutputFlags& flags, std::string& problem) {
  switch (option) {
    // The settings fields are kept as typed, and a repeated one keeps its last value; --turn
    // instead adds to a list.
    case TOption::AtomSize: options.AtomSize = value; break;
    case TOption::Colors: options.Colors = value; break;
    case TOption::Scale: options.Scale = value; break;
    case TOption::Width: options.Width = value; break;
    case TOption::Height: options.Height = value; break;
    case TOption::Bpp: options.Bpp = value; break;
    case TOption::Drawing: {
      const std::size_t x = value.find('x');
      const std::string_view text = value;
      // A second x fails the digit test, as does a missing number on either side. Ten digits
      // always fit 64 bits but may exceed 32: "9999999999x1" passes here and is left to
      // CheckPictureSize, as is a size of 0.
      if (x == std::string::npos || !Digits(text.substr(0, x), 10) || !Digits(text.substr(x + 1), 10)) {
        return Refuse(problem, "option '--drawing' takes WIDTHxHEIGHT, two whole numbers, not '" + value + "'");
      }
      options.Drawing = TDrawingSize{std::stoll(value.substr(0, x)), std::stoll(value.substr(x + 1))};
      break;
    }
    case TOption::Turn: {
      TTurn turn;
      if (!ParseTurn(value, turn)) {
        return Refuse(problem,
                      "option '--turn' takes X,Y, two angles in degrees such as 30,-12.5, not '" + value + "'");
      }
      options.Turns.push_back(turn);
      break;
    }
    case TOption::Frame:
      if (value == "last") {
        options.Frame = kLastFrame;
      } else if (Digits(value, 18) && value.find_first_not_of('0') != std::string::npos) {
        options.Frame = std::stoll(value);
      } else {
        return Refuse(problem, "option '--frame' takes a frame number from 1, or 'last', not '" + value + "'");
      }
      // An earlier --all-frames is left in place, so the two options give the same state in either
      // order and ChooseOutputKind can see the conflict.
      if (options.Frames != TFrameChoice::All) options.Frames = TFrameChoice::One;
      break;
    case TOption::Format: flags.Format = value; break;
    // The result is returned as it is, so the parser itself must fill problem when it fails.
    case TOption::Columns: return ParseColumnChoice(value, options.Columns, problem);
    case TOption::PngLevel:
      // ChooseImageFormat reads only the first character, so the text must be a single digit.
      if (!Digits(value, 1)) {
        return Refuse(problem, "option '--png-level' takes a level from 0 to 9, not '" + value + "'");
      }
      flags.PngLevel = value;
      break;
    case TOption::Fps:
      // The digit test must come first: std::stoi throws on a text without a number, and four
      // digits always fit an int. "0" and "1001" are refused, and "0025" is 25.
      if (!Digits(value, 4) || std::stoi(value) < 1 || std::stoi(value) > 1000) {
        return Refuse(problem,
                      "option '--fps' takes a whole number of frames per second from 1 to 1000, not '" + value + "'");
      }
      options.Fps = std::stoi(value);
      flags.Fps = true;
      break;
    // emplace starts from a fresh value, so a repeated --frames keeps nothing of the earlier one.
    case TOption::Frames: return ParseFrameRange(value, options.FrameRange.emplace(), problem);
    case TOption::Shard: return ParseShard(value, options.Shard.emplace(), problem);
    case TOption::View:
    case TOption::SaveView:
      // An empty View or SaveView means that the option was not given, so "--view=" has to be
      // refused rather than stored.
      if (value.empty()) return Refuse(problem, "option '" + std::string(name) + "' needs a file name");
      (option == TOption::View ? options.View : options.SaveView) = value;
      break;
  }
  return true;
}

// An option that takes a value, as --name=value or as --name value (the value
// then the next argument, at args[i + 1], and i moves on to it).
bool TakeValueOption(const std::vector<std::string>& args, std::size_t& i, TRenderOptions& options,
                     TOutputFlags& flags, std::string& problem) {
  const std::string_view arg = args[i];
  // Only the first equals sign parts name and value, so "--save-view=a=b" names the file "a=b".
  // Without one, equals is npos and substr takes the whole argument as the name.
  const std::size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  const TValueOption* option = nullptr;
  for (const TValueOption& o : kValueOptions) {
    if (o.Name == name) option = &o;
  }
  if (option == nullptr) return Refuse(problem, "unknown option '" + std::string(arg) + "'");
  std::string value;
  if (equals != std::string_view::npos) {
    value = std::string(arg.substr(equals + 1));
  } else if (i + 1 < args.size()) {
    // The next argument is taken whatever it looks like, which lets "--turn -30,10" work. Moving i
    // keeps the caller's loop from reading the value again as an option or operand.
    value = args[++i];
  } else {
    return Refuse(problem, "option '" + std::string(name) + "' needs a value");
  }
  return TakeValue(option->Option, name, value, options, flags, problem);
}

// Must run after the whole pass, since --save-view may follow the operands and lowers the number
// needed.
bool TakeOperands(const std::vector<std::string>& operands, TRenderOptions& options, std::string& problem) {
  // A saved view needs no pictures.
  const std::size_t least = options.SaveView.empty() ? 2 : 1;
  if (operands.size() < least || operands.size() > 2) {
    return Refuse(problem, operands.size() < least ? "missing INPUT.xyz or OUTPUT" : "too many operands");
  }
  options.Input = operands[0];
  // With INPUT alone, Output stays empty, which is what DrawsPictures tests.
  if (operands.size() == 2) options.Output = operands[1];
  return true;
}

// The movie's options need a movie, and a saved view stands alone.
bool CheckViewOptions(const TRenderOptions& options, std::string& problem) {
  if (const std::string_view movieOption = MovieOption(options);
      !movieOption.empty() && options.Frames != TFrameChoice::All) {
    return Refuse(problem, std::string(movieOption) + " is for movies: it needs --all-frames");
  }
  // --frames and --shard are not in the list: they choose which frames to draw, not how they look,
  // and may go with --view.
  if (!options.View.empty()) {
    // The view fixes the picture; a settings option beside it would be ignored.
    for (const auto& [given, text] : {std::pair{options.AtomSize.has_value(), "--atom-size"},
                                      {options.Colors.has_value(), "--colors"},
                                      {options.Scale.has_value(), "--scale"},
                                      {options.Width.has_value(), "--width"},
                                      {options.Height.has_value(), "--height"},
                                      {options.Drawing.has_value(), "--drawing"},
                                      {!options.Turns.empty(), "--turn"},
                                      {options.Fit, "--fit"},
                                      {!options.SaveView.empty(), "--save-view"}}) {
      if (given) return Refuse(problem, std::string("--view gives the view: it cannot go with ") + text);
    }
  }
  // Scale is set only when typed, so its default of 1.2 does not clash with --fit.
  if (options.Fit && options.Scale) return Refuse(problem, "--fit chooses the scale: it cannot go with --scale");
  return true;
}

// One picture, a picture per frame or a video, as OUTPUT and the frames say.
bool ChooseOutputKind(TRenderOptions& options, const TOutputFlags& flags, std::string& problem) {
  // Frame is 0 unless --frame was given, because that option accepts no 0.
  if (options.Frames == TFrameChoice::All && options.Frame != 0) {
    return Refuse(problem, "--all-frames draws every frame: it cannot go with --frame");
  }
  if (options.Frames == TFrameChoice::All) {
    if (options.ToStandardOutput()) {
      return Refuse(problem, "--all-frames writes one file per frame, not standard output");
    }
    // Set before the tests below, which use Video to tell a video from pictures.
    options.Video = VideoFormatOfName(options.Output);
    // An OUTPUT without a video ending has to be a pattern, from which each frame's file gets its
    // name.
    if (!options.Video && !ParseFileNamePattern(options.Output, options.OutputPattern, problem)) return false;
  } else if (VideoFormatOfName(options.Output)) {
    // The ending alone decides this, so "a.mp4" is refused for a single picture even with --format
    // png.
    return Refuse(problem, "a video holds every frame: '" + options.Output + "' needs --all-frames");
  }
  if (flags.Fps && !options.Video) {
    return Refuse(problem, "--fps is for videos (--all-frames, OUTPUT ending in .mp4, .mkv, .webm or .gif)");
  }
  // Bpp is tested for being given, not for its value, so even --bpp 32, the default, is refused.
  if (options.Video && (flags.Format || flags.PngLevel || flags.Transparent || options.Bpp)) {
    return Refuse(problem, "--format, --png-level, --transparent and --bpp are for pictures: ffmpeg encodes a video");
  }
  return true;
}

// A picture's format: --format's, else OUTPUT's ending; and the options only that format takes.
bool ChooseImageFormat(TRenderOptions& options, const TOutputFlags& flags, std::string& problem) {
  // --format outranks the ending: "a.png" with --format bmp becomes a bitmap.
  if (flags.Format) {
    const std::string lower = Lower(*flags.Format);
    if (lower != "png" && lower != "bmp") {
      return Refuse(problem, "option '--format' takes png or bmp, not '" + *flags.Format + "'");
    }
    options.Format = lower == "png" ? TImageFormat::Png : TImageFormat::Bmp;
  } else if (options.ToStandardOutput()) {
    return Refuse(problem, "standard output needs --format png or --format bmp");
  } else if (EndsWith(options.Output, ".png")) {
    options.Format = TImageFormat::Png;
  } else if (EndsWith(options.Output, ".bmp")) {
    options.Format = TImageFormat::Bmp;
  } else {
    return Refuse(problem,
                  "OUTPUT must end in .png or .bmp, or --format png|bmp must say which, not '" + options.Output + "'");
  }
  if (options.Format == TImageFormat::Png) {
    if (options.Bpp) return Refuse(problem, "--bpp is for bitmaps: a PNG file is 8-bit RGB");
    // TakeValue let a single digit through, so its character gives the level: '7' - '0' is 7.
    if (flags.PngLevel) options.PngLevel = (*flags.PngLevel)[0] - '0';
    options.Transparent = flags.Transparent;
  } else {
    // An option of the other format is an error rather than ignored, so the user learns that it
    // would have no effect.
    if (flags.PngLevel) return Refuse(problem, "--png-level is for PNG files");
    if (flags.Transparent) return Refuse(problem, "--transparent is for PNG files");
  }
  return true;
}

}  // namespace

// The first failure ends the parse, and options may then be partly filled; it is complete only
// when the result is Run.
TParsed ParseRenderArguments(const std::vector<std::string>& args, TRenderOptions& options, std::string& problem) {
  std::vector<std::string> operands;
  TOutputFlags flags;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is too short for an option and becomes an operand, standing for standard input or
    // output. After "--" everything is an operand, so a file name may begin with a dash.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      // Returns at once, so nothing after --help is checked, but a bad option before it is
      // reported first.
      return TParsed::Help;
    } else if (arg == "--version") {
      return TParsed::Version;
    } else if (!TakeFlag(arg, options, flags) && !TakeValueOption(args, i, options, flags, problem)) {
      return TParsed::UsageError;
    }
  }
  // The operands come first because the later checks need Output filled in.
  if (!TakeOperands(operands, options, problem) || !CheckViewOptions(options, problem)) return TParsed::UsageError;
  // With INPUT alone this is a --save-view run, for which CheckViewOptions has already required
  // --all-frames. There is no OUTPUT whose kind or format could be chosen.
  if (!options.DrawsPictures()) {
    if (options.Shard || options.FrameRange) {
      problem = "--shard and --frames choose pictures: OUTPUT is missing";
      return TParsed::UsageError;
    }
    return TParsed::Run;
  }
  if (!ChooseOutputKind(options, flags, problem)) return TParsed::UsageError;
  // Relies on the call above having set Video: a video's ending is neither .png nor .bmp and would
  // be refused here.
  if (!options.Video && !ChooseImageFormat(options, flags, problem)) return TParsed::UsageError;
  return TParsed::Run;
}

}  // namespace vantrel
