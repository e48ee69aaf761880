// The command line's accepted forms; its refusals are run end to end in
// RenderToolTest.

#include "app/RenderOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// Every test here reads the options through this helper, which puts the program's name first, as
// in argv. A refusal is reported with the parser's own message but does not stop the test, since
// gtest's fatal ASSERT macros cannot be used in a function that returns a value: the checks after
// it then run on whatever options were left.
TRenderOptions Parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "vantrel-render");
  TRenderOptions options;
  std::string problem;
  EXPECT_EQ(ParseRenderArguments(args, options, problem), TParsed::Run) << problem;
  return options;
}

TEST(RenderOptionsTest, FormatsFromTheEndingOrTheOption) {
  struct Case {
    std::vector<std::string> args;
    TImageFormat format;
  };
  // The ending counts in any mix of case, and --format wins over it: a.png with bmp is a bitmap.
  // The outputs "-" and "a" have no ending, so there the option alone decides.
  const Case cases[] = {
      {{"in.xyz", "a.png"}, TImageFormat::Png},   {{"in.xyz", "a.Png"}, TImageFormat::Png},
      {{"in.xyz", "a.BMP"}, TImageFormat::Bmp},   {{"--format", "bmp", "in.xyz", "a.png"}, TImageFormat::Bmp},
      {{"--format=PNG", "in.xyz", "-"}, TImageFormat::Png}, {{"--format", "png", "in.xyz", "a"}, TImageFormat::Png},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.back());
    EXPECT_EQ(Parsed(k.args).Format, k.format);
  }
}

TEST(RenderOptionsTest, ViewFramesAndFileOptions) {
  // Repeated --turn options add up in the order given, and a value may start with a minus sign.
  // After "--" even "-in.xyz" is a file name.
  const TRenderOptions o = Parsed({"--turn", "30,-12.5", "--turn=-1e-3,90", "--fit", "--frame", "last",
                                   "--png-level", "0", "--transparent", "--drawing", "888x626", "--", "-in.xyz", "out.png"});
  EXPECT_EQ(o.Turns, (std::vector<TTurn>{{30.0f, -12.5f}, {-1e-3f, 90.0f}}));
  EXPECT_TRUE(o.Fit);
  EXPECT_EQ(o.Frames, TFrameChoice::One);
  EXPECT_EQ(o.Frame, kLastFrame);
  EXPECT_EQ(o.PngLevel, 0);
  EXPECT_TRUE(o.Transparent);
  EXPECT_EQ(o.Drawing, (TDrawingSize{888, 626}));
  EXPECT_EQ(o.Input, "-in.xyz");
  EXPECT_EQ(o.Output, "out.png");

  const TRenderOptions d = Parsed({"in.xyz", "out.png"});
  EXPECT_EQ(d.PngLevel, 1);
  EXPECT_FALSE(d.Transparent || d.Fit || d.Drawing);
  EXPECT_EQ(d.Frames, TFrameChoice::Whole);
  EXPECT_FALSE(d.Columns.ByColumns());
  EXPECT_EQ(Parsed({"--columns", "auto", "in.xyz", "out.png"}).Columns, (TColumnChoice{TColumnChoice::TKind::Auto, {}}));
  EXPECT_EQ(Parsed({"--columns=5,1,2,3", "in.xyz", "out.png"}).Columns,
            (TColumnChoice{TColumnChoice::TKind::Fixed, {5, 1, 2, 3}}));
  // Leading zeros do not make the number octal, which would give 10.
  EXPECT_EQ(Parsed({"--frame", "0012", "in.xyz", "out.png"}).Frame, 12);
}

TEST(RenderOptionsTest, FrameFileNames) {
  struct Case {
    const char* pattern;
    std::uint64_t frame;
    const char* name;
  };
  // The width is a minimum: 12345 keeps its five digits under %04d. Without the 0 flag the padding
  // is spaces, and %% becomes one percent sign.
  const Case cases[] = {
      {"movie-%04d.png", 7, "movie-0007.png"}, {"movie-%04d.png", 12345, "movie-12345.png"},
      {"%d.bmp", 12, "12.bmp"},                {"f%3i.png", 5, "f  5.png"},
      {"100%%-%d%%.png", 2, "100%-2%.png"},    {"out/%02d/x.png", 3, "out/03/x.png"},
      {"%20d", 1, "                   1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pattern);
    TFileNamePattern pattern;
    std::string problem;
    ASSERT_TRUE(ParseFileNamePattern(k.pattern, pattern, problem)) << problem;
    EXPECT_EQ(pattern.Format(k.frame), k.name);
  }
  // A pattern needs exactly one frame number: "%%d.png" has none, being a literal percent sign and
  // a d, and "%d%d.png" has two. Width 20 passes above, 21 is refused here.
  for (const char* bad : {"plain.png", "%%d.png", "%d%d.png", "%x.png", "%5.png", "%21d.png", "%-4d.png", "%"}) {
    SCOPED_TRACE(bad);
    TFileNamePattern pattern;
    std::string problem;
    EXPECT_FALSE(ParseFileNamePattern(bad, pattern, problem));
    EXPECT_FALSE(problem.empty());
  }
}

}  // namespace
}  // namespace vantrel
