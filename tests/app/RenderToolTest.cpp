// vantrel-render run as a user runs it: exit status, standard output and
// error, and the files it leaves, decoded by the tests' own readers and compared
// with the disc model's picture of the view the viewer's load gives: the
// painter under test draws none of the expected pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/DecimalSeparator.h"
#include "core/Parallel.h"
#include "molecule/XyzReader.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "tests/support/BitmapDecoder.h"
#include "tests/support/DiscModel.h"
#include "tests/support/PngDecoder.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"
#include "view/LoadSequence.h"
#include "view/ViewerState.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Three frames of a standard trajectory; the third reaches far out, so a view
// shared by all frames differs from each frame's own.
constexpr const char* kThreeFrames =
    "3\nframe 1\nO 0.0 0.0 0.0\nH 0.76 0.59 0.1\nH -0.76 0.59 -0.1\n"
    "3\nframe 2\nO 0.2 0.1 0.0\nH 0.96 0.69 0.1\nH -0.56 0.69 -0.1\n"
    "2\nframe 3\nC 0.0 0.0 0.0\nN 4.0 -2.0 1.5\n";

// Decoded files and the model's pictures both take this form, so one == compares them. The
// comparison covers the size as well as the pixels: a 2 x 3 and a 3 x 2 picture with the same six
// pixels differ.
struct TPicture {
  int Width = 0, Height = 0;
  std::vector<TPixel> Pixels;  // 0xAARRGGBB, rows top down
  friend bool operator==(const TPicture&, const TPicture&) = default;
};

// GoogleTest makes a new fixture for each test, so each starts from a folder of its own with the
// two files SetUp writes. Tests that compare Names() with a full list count on this: a further
// file written in SetUp would have to be added to those lists.
class RenderToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("water.xyz", "3\nwater\nO 0.0 0.0 0.0\nH 0.76 0.59 0.1\nH -0.76 0.59 -0.1\n");
    Write("three.xyz", kThreeFrames);
  }

  std::string Path(const std::string& name) const { return folder_.File(name); }
  void Write(const std::string& name, const std::string& text) const { folder_.Write(name, text); }
  std::string Read(const std::string& name) const { return testing::ReadFileBytes(Path(name)); }
  // Lists every entry, folders and dot files included, so a temporary file the tool left behind
  // shows up in the comparison. The order of a directory_iterator is unspecified, hence the sort
  // before the names are compared with a list.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  using TRun = testing::TProgramRun;

  // Runs the tool in the temporary folder with the given locale (and
  // VANTREL_THREADS, when set); standard output is read unless stdoutPath
  // names where it goes.
  TRun Run(std::vector<std::string> args, const std::string& locale = "C", const std::string& stdoutPath = "") const {
    // The program's own path goes in front as argument zero. args is taken by value, so a caller
    // can use its vector again afterwards.
    args.insert(args.begin(), VANTREL_RENDER_TOOL);
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the decimal separator a
    // test expects does not depend on the environment the tests are started in.
    std::vector<std::string> variables = {"LC_ALL=" + locale};
    // This is how a thread count reaches the tool: AllFramesShareTheViewOfTheWholeFile sets the
    // variable in the test's own process around its call, and it is handed on here. Unset, nothing
    // is added.
    if (const char* threads = std::getenv("VANTREL_THREADS")) {
      variables.push_back(std::string("VANTREL_THREADS=") + threads);
    }
    return testing::RunProgram(args, variables, folder_, {.StdoutPath = stdoutPath});
  }

  TPicture DecodeBitmap(const std::string& name) const {
    const testing::TDecodedBitmap bitmap = testing::DecodeBitmap(Read(name));
    return {bitmap.Width, bitmap.Height, bitmap.Pixels};
  }

  TPicture DecodePng(const std::string& name) const {
    const std::string text = Read(name);
    const testing::TDecodedPng png = testing::DecodePng({text.begin(), text.end()});
    // EXPECT rather than ASSERT, since an ASSERT needs a function that returns void. After a
    // failure the decoder's result is still returned, and the caller's comparison goes on with it.
    EXPECT_EQ(png.Problem, "") << name;
    return {static_cast<int>(png.Width), static_cast<int>(png.Height), png.Pixels};
  }

  testing::TTempFolder folder_;
};

// What the tool must use when no option is given: the expected pictures of most runs are built
// from these values, so a default changed in the tool alone makes them differ. The 24-bit case of
// the first test shows the places of three fields: scale first, atom size third, number of colours
// fourth.
constexpr TSettings kDefaultSettings{1.2f, 0.3f, 65, 5, 2000};
constexpr TViewSize kDefaultSize{900, 680};

// The viewer as the viewer's own load leaves it, after the given drag steps.
TViewer LoadedViewer(const std::string& input, TSettings settings, TViewSize size,
                     const std::vector<std::pair<float, float>>& dragSteps = {}) {
  // The load runs in the test's process, not in the tool's folder, so callers pass a full path
  // made by Path(), while the tool is given the bare name.
  TViewer viewer;
  viewer.Settings = settings;
  viewer.Reader.XyzFileName = input;
  TRasterSurface scratch(1, 1);  // the load draws; only its state is wanted
  LoadXyzFile(viewer, size, TSceneTarget::DiscByDisc(scratch), TParallel(1));
  for (const auto& [x, y] : dragSteps) {
    // Each step starts from the identity, so the matrix holds this step alone when it is composed
    // into the model matrix; without the reset the second step would carry the first one's turn
    // again. Turns about x and y do not commute, so the order of the two calls, and of the steps,
    // is part of the result.
    viewer.DragMatrix.Identity();
    viewer.DragMatrix.RotateX(x);
    viewer.DragMatrix.RotateY(y);
    viewer.ModelMatrix.Compose(viewer.DragMatrix);
  }
  return viewer;
}

// The disc model's picture of the viewer's molecule in its view, on a drawing
// of the size given or else of the outer size less 10 x 29.
TPicture ModelPictureOf(const TViewer& viewer, TViewSize size, TViewSize drawing = {}) {
  // The projection is built from the outer size even when a drawing of its own is given. The
  // drawing changes only the dimensions of the picture made at the end.
  TProjection projection;
  BuildViewMatrix(SceneOf(viewer), size, projection);
  const std::int32_t count = viewer.Atoms.AtomCount;
  // Three values per atom. The count is widened before the multiplication, so the product is not
  // formed in 32 bits.
  std::vector<std::int32_t> projected(3 * static_cast<std::size_t>(count));
  projection.ViewMatrix.TransformPointsReference(viewer.Atoms.AtomCoords.data(), projected.data(), count);
  std::vector<std::int32_t> rgb;
  // Flattens the colours to R, G, B per atom in the order of the atoms, so that entries 3i to 3i +
  // 2 of both vectors belong to atom i.
  for (std::int32_t i = 0; i < count; ++i) {
    const TAtomColor c = viewer.Atoms.AtomColors[static_cast<std::size_t>(i)];
    rgb.insert(rgb.end(), {c.R, c.G, c.B});
  }
  TPicture picture;
  // A zero width or height in drawing means that none was given, and each is decided by itself.
  // The default window of 900 x 680 gives 890 x 651.
  picture.Width = drawing.Width > 0 ? drawing.Width : size.Width - 10;
  picture.Height = drawing.Height > 0 ? drawing.Height : size.Height - 29;
  picture.Pixels = testing::ModelPicture(projected, rgb, viewer.Settings.AtomSize, viewer.Settings.ShadeCount,
                                         picture.Width, picture.Height);
  return picture;
}

TPicture ExpectedPicture(const std::string& input, TSettings settings = kDefaultSettings,
                         TViewSize size = kDefaultSize, const std::vector<std::pair<float, float>>& dragSteps = {},
                         TViewSize drawing = {}) {
  return ModelPictureOf(LoadedViewer(input, settings, size, dragSteps), size, drawing);
}

// Guards against a comparison of two blank pictures, which would pass though nothing was drawn. A
// picture without pixels counts as white too, since all_of is true of an empty range.
bool AllWhite(const TPicture& p) {
  return std::all_of(p.Pixels.begin(), p.Pixels.end(), [](TPixel v) { return v == kWhitePixel; });
}

TEST_F(RenderToolTest, WritesThePictureTheViewerDrawsAsBitmapOrPng) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string output;
    bool png;
    TSettings settings;
    TViewSize size;
    // Left empty, the expected drawing is the outer size less the margins, as in ModelPictureOf.
    TViewSize drawing = {};
  };
  const Case cases[] = {
      {"defaults, bitmap", {}, "out.bmp", false, kDefaultSettings, kDefaultSize},
      {"defaults, PNG", {}, "out.png", true, kDefaultSettings, kDefaultSize},
      {"upper-case ending", {}, "OUT.PNG", true, kDefaultSettings, kDefaultSize},
      {"format over the ending", {"--format", "PNG"}, "out.bmp", true, kDefaultSettings, kDefaultSize},
      {"smallest PNG", {"--png-level", "9"}, "out.png", true, kDefaultSettings, kDefaultSize},
      {"options at 24 bits", {"--atom-size", "21", "--colors=3", "--scale", "2.5", "--width", "301", "--height=230",
                              "--bpp", "24"}, "out.bmp", false, {2.5f, 0.3f, 21, 3, 2000}, {301, 230}},
      // A window manager's frame: the drawing is smaller than the outer size less the margins.
      {"a drawing of its own", {"--drawing", "888x626"}, "out.png", true, kDefaultSettings, kDefaultSize, {888, 626}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> args = k.options;
    args.insert(args.end(), {"water.xyz", k.output});
    const TRun run = Run(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, "");
    // The case's png flag picks the reader, not the name of the file: with --format PNG the file
    // out.bmp must hold PNG data, and the bitmap reader would be the wrong one for it.
    const TPicture file = k.png ? DecodePng(k.output) : DecodeBitmap(k.output);
    // Checked apart from the pixels, so that a wrong size is told as such. The 24-bit case, a
    // window of 301 x 230, must give 291 x 201.
    EXPECT_EQ(file.Width, k.drawing.Width > 0 ? k.drawing.Width : k.size.Width - 10);
    EXPECT_EQ(file.Height, k.drawing.Height > 0 ? k.drawing.Height : k.size.Height - 29);
    const TPicture expected = ExpectedPicture(Path("water.xyz"), k.settings, k.size, {}, k.drawing);
    EXPECT_TRUE(file == expected) << "the pixels differ";
    EXPECT_FALSE(AllWhite(expected)) << "nothing was drawn";
    // Several cases write to the same name. Without the removal a run that wrote nothing could
    // pass on the picture of the case before, and the list of names below would not match.
    fs::remove(Path(k.output));
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"three.xyz", "water.xyz"}));  // no temporaries
}

TEST_F(RenderToolTest, StandardOutputGetsTheFileBytesAndNothingElse) {
  for (const std::string format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    const TRun file = Run({"water.xyz", "out." + format});
    // --format is needed here: "-" has no ending to choose the format by, and without it the run
    // is a usage error.
    const TRun piped = Run({"--format", format, "water.xyz", "-"});
    ASSERT_EQ(file.Status, 0) << file.Err;
    ASSERT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_EQ(piped.Err, "");
    EXPECT_EQ(piped.Out, Read("out." + format));
    // The operand "-" must stand for standard output and not become a file of that name.
    EXPECT_FALSE(fs::exists(Path("-")));
  }
}

// Frame 2 alone, and the last frame, are drawn as the viewer draws a file
// holding only that frame.
TEST_F(RenderToolTest, OneFrameIsDrawnAsAFileOfThatFrameAlone) {
  // These two files repeat frames 2 and 3 of kThreeFrames line for line; a change to the atoms
  // there has to be made here as well.
  Write("frame2.xyz", "3\nframe 2\nO 0.2 0.1 0.0\nH 0.96 0.69 0.1\nH -0.56 0.69 -0.1\n");
  Write("frame3.xyz", "2\nframe 3\nC 0.0 0.0 0.0\nN 4.0 -2.0 1.5\n");
  ASSERT_EQ(Run({"--frame", "2", "three.xyz", "two.bmp"}).Status, 0);
  ASSERT_EQ(Run({"--frame=last", "three.xyz", "last.bmp"}).Status, 0);
  EXPECT_TRUE(DecodeBitmap("two.bmp") == ExpectedPicture(Path("frame2.xyz")));
  EXPECT_TRUE(DecodeBitmap("last.bmp") == ExpectedPicture(Path("frame3.xyz")));
  // The two frames must look different, else a tool that drew the same frame for both options
  // could go unnoticed.
  EXPECT_FALSE(DecodeBitmap("two.bmp") == DecodeBitmap("last.bmp"));
}

// Every frame to its own file, all in the view the viewer gives the whole file
// (its bounds those of all frames), each showing only its own atoms.
TEST_F(RenderToolTest, AllFramesShareTheViewOfTheWholeFile) {
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    // Run reads this variable and passes it to the tool. It is unset right after the run, before
    // the first ASSERT can leave the test, so that the tests after this one in the same process do
    // not inherit it.
    setenv("VANTREL_THREADS", threads, 1);
    const TRun run = Run({"--all-frames", "--turn", "0,30", "three.xyz", "movie-%02d.png"});
    unsetenv("VANTREL_THREADS");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out + run.Err, "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"movie-01.png", "movie-02.png", "movie-03.png", "three.xyz",
                                                 "water.xyz"}));

    // The whole file is loaded once, so the view comes from the bounds of all eight atoms. The
    // loop then replaces only the viewer's atoms and leaves the rest of its state as the load and
    // the turn made it; loading each frame by itself would give it a view of its own.
    TViewer viewer = LoadedViewer(Path("three.xyz"), kDefaultSettings, kDefaultSize, {{0, 30}});
    // A copy, since the loop overwrites viewer.Atoms and takes every frame's atoms from the full
    // set.
    const TAtomStore all = viewer.Atoms;
    const std::int32_t starts[] = {0, 3, 6, 8};  // the frames' atoms, counted by hand
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k + 1);
      // Coordinates come three to an atom, colours one. Frame 3 is atoms 6 and 7: coordinates 18
      // to 23 and colours 6 and 7.
      viewer.Atoms.AtomCoords.assign(all.AtomCoords.begin() + 3 * starts[k], all.AtomCoords.begin() + 3 * starts[k + 1]);
      viewer.Atoms.AtomColors.assign(all.AtomColors.begin() + starts[k], all.AtomColors.begin() + starts[k + 1]);
      // ModelPictureOf sizes its buffers and its loop by this count, so it has to agree with the
      // two vectors just assigned.
      viewer.Atoms.AtomCount = starts[k + 1] - starts[k];
      const std::string name = "movie-0" + std::to_string(k + 1) + ".png";
      EXPECT_TRUE(DecodePng(name) == ModelPictureOf(viewer, kDefaultSize));
      // The pass with the next thread count must write the frame anew, not be judged by this file.
      fs::remove(Path(name));
    }
  }
}

TEST_F(RenderToolTest, TurnsAreDragStepsAfterTheStartTurn) {
  ASSERT_EQ(Run({"--turn", "30,-45", "--turn=12.5,0", "water.xyz", "turned.bmp"}).Status, 0);
  const TPicture turned = DecodeBitmap("turned.bmp");
  // The steps are expected in the order of the command line, and the two spellings, "--turn X,Y"
  // and "--turn=X,Y", must add to the same list.
  EXPECT_TRUE(turned == ExpectedPicture(Path("water.xyz"), kDefaultSettings, kDefaultSize, {{30, -45}, {12.5f, 0}}));
  // Shows that the turn changes the picture at all, so the comparison above cannot pass with the
  // option ignored on both sides.
  EXPECT_FALSE(turned == ExpectedPicture(Path("water.xyz")));
  // The angles are single-precision values, written with a point in every locale.
  ASSERT_EQ(Run({"--turn", "1e-50,0", "water.xyz", "tiny.bmp"}).Status, 0);
  // 1e-50 lies below the smallest single-precision value, about 1.4e-45, and becomes 0 instead of
  // being refused. At the other end 1e39, beyond the largest of about 3.4e38, is a usage error, as
  // the test of those shows.
  EXPECT_TRUE(DecodeBitmap("tiny.bmp") == ExpectedPicture(Path("water.xyz"), kDefaultSettings, kDefaultSize, {{0, 0}}));
}

// A fitted picture keeps a white border of at least one pixel, and some disc
// comes within one more pixel of it: the drawing's outermost rows and columns
// are white, and so is not the whole band of the next two on every side.
TEST_F(RenderToolTest, FitFillsTheDrawingWithinAWhiteBorder) {
  // Neither file has a count or a title line: lines of exactly four fields are enough to be read
  // as atoms. One molecule is long in y and the other in x, so that a different side of the
  // drawing can set the scale.
  Write("tall.xyz", "C 0 -3 0\nC 0 3 0\nO 0.5 0 0\n");
  Write("wide.xyz", "C -9 0 0\nC 9 0 0\nN 0 0.5 0\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"water", {"water.xyz", "water.png"}, {"water.png"}},
      {"tall", {"tall.xyz", "tall.png"}, {"tall.png"}},
      {"wide, small discs", {"--atom-size", "7", "wide.xyz", "wide.png"}, {"wide.png"}},
      {"turned, odd size", {"--turn", "70,15", "--width", "311", "--height", "228", "water.xyz", "turned.png"},
       {"turned.png"}},
      {"a drawing of its own", {"--drawing", "888x626", "tall.xyz", "drawing.png"}, {"drawing.png"}},
      {"a movie", {"--all-frames", "three.xyz", "m%d.png"}, {"m1.png", "m2.png", "m3.png"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> args = k.args;
    args.insert(args.begin(), "--fit");
    const TRun run = Run(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Gathered over all outputs of a case: every frame of a movie must keep its white border, but
    // it is enough that one of them comes close to it.
    bool touches = false;
    for (const std::string& output : k.outputs) {
      const TPicture p = DecodePng(output);
      // With at least seven columns the three looked at on the left and the three on the right are
      // different ones: 0 to 2 and 4 to 6 at a width of 7. The same holds for the rows.
      ASSERT_GT(p.Width, 6);
      ASSERT_GT(p.Height, 6);
      const auto at = [&](int x, int y) { return p.Pixels[static_cast<std::size_t>(y) * p.Width + x]; };
      // True when some pixel of the column is not white; row below answers the same for a row.
      const auto column = [&](int x) {
        for (int y = 0; y < p.Height; ++y) {
          if (at(x, y) != kWhitePixel) return true;
        }
        return false;
      };
      const auto row = [&](int y) {
        for (int x = 0; x < p.Width; ++x) {
          if (at(x, y) != kWhitePixel) return true;
        }
        return false;
      };
      // Only the outermost pixel on each side has to be white. In a drawing 890 wide these are
      // columns 0 and 889, and the band checked next is columns 1, 2, 887 and 888.
      EXPECT_FALSE(column(0) || column(p.Width - 1) || row(0) || row(p.Height - 1)) << output << ": no white border";
      touches = touches || column(1) || column(2) || column(p.Width - 2) || column(p.Width - 3) || row(1) || row(2) ||
                row(p.Height - 2) || row(p.Height - 3);
    }
    EXPECT_TRUE(touches) << "no disc comes within a pixel of the border";
  }
}

TEST_F(RenderToolTest, TransparentPngClearsOnlyTheBackground) {
  // With no colours every disc is white inside: only the background may clear.
  ASSERT_EQ(Run({"--colors", "0", "water.xyz", "opaque.png"}).Status, 0);
  ASSERT_EQ(Run({"--colors", "0", "--transparent", "water.xyz", "clear.png"}).Status, 0);
  const TPicture opaque = DecodePng("opaque.png"), clear = DecodePng("clear.png");
  // The loop below indexes both pictures with one counter, so a difference in size has to end the
  // test here.
  ASSERT_EQ(opaque.Pixels.size(), clear.Pixels.size());
  std::size_t cleared = 0, whiteInside = 0;
  for (std::size_t i = 0; i < clear.Pixels.size(); ++i) {
    // Alpha is the top byte of a pixel. Only the two extremes are allowed: a disc's edge may not
    // be blended into the background.
    const TPixel alpha = clear.Pixels[i] >> 24;
    ASSERT_TRUE(alpha == 0 || alpha == 0xFF);
    // Setting the alpha bits must give back the opaque picture's pixel, so a cleared pixel keeps
    // its colour bits and loses only its opacity.
    EXPECT_EQ(clear.Pixels[i] | 0xFF000000u, opaque.Pixels[i]);
    cleared += alpha == 0;
    // Counts the pixels that are white in the opaque picture and yet stay opaque. A tool that
    // cleared by colour, making every white pixel transparent, would leave this at zero.
    whiteInside += alpha == 0xFF && opaque.Pixels[i] == kWhitePixel;
  }
  EXPECT_EQ(clear.Pixels.front() >> 24, 0u) << "the corner is background";
  EXPECT_GT(cleared, clear.Pixels.size() / 2);
  EXPECT_GT(whiteInside, 1000u) << "the discs' white insides must stay opaque";
}

TEST_F(RenderToolTest, UsageErrorsNameTheProblem) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // Where a case could break a second rule, the rest of its command is made valid. --frame with
  // --all-frames names a%d.bmp, so the missing number field is not what is told, and --all-frames
  // to "-" gives a format, so the missing format is not.
  const Case cases[] = {
      {{"water.xyz"}, "missing INPUT.xyz or OUTPUT"},
      {{"water.xyz", "a.bmp", "b.bmp"}, "too many operands"},
      {{"--bogus", "water.xyz", "a.bmp"}, "unknown option '--bogus'"},
      {{"water.xyz", "a.bmp", "--width"}, "option '--width' needs a value"},
      {{"--drawing", "80 x 60", "water.xyz", "a.bmp"},
       "option '--drawing' takes WIDTHxHEIGHT, two whole numbers, not '80 x 60'"},
      {{"--turn", "30", "water.xyz", "a.bmp"},
       "option '--turn' takes X,Y, two angles in degrees such as 30,-12.5, not '30'"},
      {{"--turn", "1,2,3", "water.xyz", "a.bmp"},
       "option '--turn' takes X,Y, two angles in degrees such as 30,-12.5, not '1,2,3'"},
      {{"--turn", "1e39,0", "water.xyz", "a.bmp"},
       "option '--turn' takes X,Y, two angles in degrees such as 30,-12.5, not '1e39,0'"},
      {{"--frame", "0", "water.xyz", "a.bmp"}, "option '--frame' takes a frame number from 1, or 'last', not '0'"},
      {{"--frame", "-1", "water.xyz", "a.bmp"}, "option '--frame' takes a frame number from 1, or 'last', not '-1'"},
      {{"--frame", "2", "--all-frames", "water.xyz", "a%d.bmp"},
       "--all-frames draws every frame: it cannot go with --frame"},
      {{"--all-frames", "water.xyz", "a.bmp"},
       "'a.bmp' holds no number field for the frame, such as movie-%04d.png"},
      {{"--all-frames", "water.xyz", "a%d-%d.bmp"}, "'a%d-%d.bmp' holds more than one number field"},
      {{"--all-frames", "water.xyz", "a%s.bmp"},
       "'a%s.bmp' holds a '%' that is not a number field such as %04d (write %% for a '%')"},
      {{"--all-frames", "--format", "png", "water.xyz", "-"},
       "--all-frames writes one file per frame, not standard output"},
      {{"--scale", "2", "--fit", "water.xyz", "a.bmp"}, "--fit chooses the scale: it cannot go with --scale"},
      {{"--format", "gif", "water.xyz", "a.bmp"}, "option '--format' takes png or bmp, not 'gif'"},
      {{"water.xyz", "-"}, "standard output needs --format png or --format bmp"},
      {{"water.xyz", "a.jpg"}, "OUTPUT must end in .png or .bmp, or --format png|bmp must say which, not 'a.jpg'"},
      {{"--bpp", "24", "water.xyz", "a.png"}, "--bpp is for bitmaps: a PNG file is 8-bit RGB"},
      {{"--png-level", "1", "water.xyz", "a.bmp"}, "--png-level is for PNG files"},
      {{"--png-level", "10", "water.xyz", "a.png"}, "option '--png-level' takes a level from 0 to 9, not '10'"},
      {{"--transparent", "water.xyz", "a.bmp"}, "--transparent is for PNG files"},
      {{"--columns", "1,2,3", "water.xyz", "a.bmp"},
       "option '--columns' takes auto, or N,X,Y,Z: the fields (from 1) of the name and of x, y and z, not '1,2,3'"},
      {{"--columns=1,2,1,3", "water.xyz", "a.bmp"}, "option '--columns' needs four different fields, not '1,2,1,3'"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.problem);
    const TRun run = Run(k.args);
    // A usage error ends with 2, while a failure with the input, a value or the output ends with
    // 1, as ErrorsSayWhereAndLeaveNoOutput expects.
    EXPECT_EQ(run.Status, 2);
    // The whole of standard error is compared: the problem, then the same two closing lines, and
    // nothing more.
    EXPECT_EQ(run.ErrLines(), (std::vector<std::string>{"vantrel-render: " + k.problem,
                                                        "usage: vantrel-render [OPTION]... INPUT.xyz OUTPUT",
                                                        "Try 'vantrel-render --help' for the options."}));
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"three.xyz", "water.xyz"}));
  }
}

// The message is the last line, as the viewer shows it; the line before says
// where. No file is written and an existing one keeps its content.
TEST_F(RenderToolTest, ErrorsSayWhereAndLeaveNoOutput) {
  Write("flat.xyz", "1\none atom has no extent\nC 1.0 2.0 3.0\n");
  Write("bad.xyz", "3\ntitle\nC 0 0 0\nC 1 x 0\n");
  Write("seven.xyz", "2\nstep 1\nC 0 0 0 1 1 1\nH 1 1 1 1 1 1\n");
  Write("nopos.xyz", "1\nProperties=species:S:1:pos:R:3\nC 0 0 0\n1\nProperties=species:S:1:forces:R:3\nC 0 0 0\n");
  // A folder named like a file stands once for the input and once for the output: reading the one
  // and replacing the other must both fail with a message.
  fs::create_directory(Path("folder.xyz"));
  fs::create_directory(Path("folder.bmp"));
  struct Case {
    std::vector<std::string> args;  // OUTPUT old.bmp is added after an .xyz
    std::vector<std::string> lines;
  };
  // The drawing is the window less 10 x 29, which gives the sizes in the messages: width 5 makes
  // -5 x 651, and height 20 makes 890 x -9. A negative side is an invalid size, while a side of
  // exactly 0, as from width 10, is a picture without pixels. A negative window is told as the
  // window, even beside a valid --drawing.
  const Case cases[] = {
      {{"missing.xyz"}, {"vantrel-render: missing.xyz", "File not found."}},
      {{"folder.xyz"}, {"vantrel-render: folder.xyz", "I/O error 21."}},
      {{"bad.xyz"}, {"vantrel-render: bad.xyz: line 4", "'x' is not a valid floating point value."}},
      // The picture's surface, made while the atoms are read, cannot be made
      // at all: the read's error is still the one told.
      {{"--format", "png", "--drawing", "2147483647x2147483647", "bad.xyz"},
       {"vantrel-render: bad.xyz: line 4", "'x' is not a valid floating point value."}},
      // More pixels than any memory holds is running out of memory, not a library's text.
      {{"--format", "png", "--drawing", "2147483647x2147483647", "water.xyz"}, {"Out of memory."}},
      {{"--frame", "4", "three.xyz"}, {"vantrel-render: three.xyz", "The file has 3 frames, not 4."}},
      {{"flat.xyz"}, {"Floating point division by zero."}},
      // A run that found no atom says what it skipped, after the line saying where.
      {{"seven.xyz"},
       {"vantrel-render: seven.xyz: no atom line (exactly four fields); 2 lines of 7 fields skipped; try --columns "
        "N,X,Y,Z (the fields of the name and of x, y and z)",
        "Floating point division by zero."}},
      {{"--frame", "2", "seven.xyz"},
       {"vantrel-render: seven.xyz",
        "vantrel-render: seven.xyz: no atom line (exactly four fields); 2 lines of 7 fields skipped; try --columns "
        "N,X,Y,Z (the fields of the name and of x, y and z)",
        "The file has 1 frame, not 2."}},
      {{"--columns", "auto", "nopos.xyz"},
       {"vantrel-render: nopos.xyz: line 5", "The title's Properties 'species:S:1:forces:R:3' name no pos column."}},
      {{"--scale", "1,2", "water.xyz"}, {"vantrel-render: --scale", "'1,2' is not a valid floating point value."}},
      {{"--atom-size", "65x", "water.xyz"}, {"vantrel-render: --atom-size", "'65x' is not a valid integer value."}},
      {{"--scale", "1e39", "water.xyz"}, {"vantrel-render: --scale", "Floating point overflow."}},
      // The settings window's order: atom size, colours, scale, then the size.
      {{"--height", "h", "--scale", "s", "--colors", "c", "water.xyz"},
       {"vantrel-render: --colors", "'c' is not a valid integer value."}},
      {{"--width", "w", "--scale", "s", "water.xyz"}, {"vantrel-render: --scale", "'s' is not a valid floating point value."}},
      {{"--bpp", "12", "water.xyz"}, {"vantrel-render: --bpp", "Unsupported colour depth: 12 bits per pixel."}},
      {{"--width", "2000000000", "--height", "2000000000", "water.xyz"},
       {"vantrel-render: drawing 1999999990 x 1999999971", "The image is too large for a bitmap file."}},
      {{"--width", "5", "water.xyz"}, {"vantrel-render: drawing -5 x 651", "Invalid image size."}},
      {{"--height", "-100", "water.xyz"}, {"vantrel-render: window 900 x -100", "Invalid image size."}},
      {{"--width", "-1", "--drawing", "50x50", "water.xyz"}, {"vantrel-render: window -1 x 680", "Invalid image size."}},
      {{"--height", "20", "water.xyz"}, {"vantrel-render: drawing 890 x -9", "Invalid image size."}},
      {{"--width", "10", "water.xyz"}, {"vantrel-render: drawing 0 x 651", "The picture has no pixels."}},
      {{"--drawing", "7x0", "water.xyz"}, {"vantrel-render: drawing 7 x 0", "The picture has no pixels."}},
      {{"--fit", "--drawing", "60x60", "water.xyz"}, {"No scale fits every atom inside the drawing."}},
      {{"water.xyz", "no/such/out.bmp"}, {"vantrel-render: no/such/out.bmp", "Cannot create file no/such/out.bmp."}},
      {{"water.xyz", "folder.bmp"}, {"vantrel-render: folder.bmp", "Cannot create file folder.bmp."}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines.back());
    // Written anew for each case, so a case that spoils the old picture does not make the
    // following ones fail as well.
    Write("old.bmp", "old picture");
    std::vector<std::string> args = k.args;
    // Only a case whose last argument is the input gets old.bmp as its output; the cases that end
    // in a .bmp name bring an output that cannot be created.
    if (args.back().ends_with(".xyz")) args.push_back("old.bmp");
    const TRun run = Run(args);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.ErrLines(), k.lines);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(Read("old.bmp"), "old picture");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"bad.xyz", "flat.xyz", "folder.bmp", "folder.xyz", "nopos.xyz",
                                               "old.bmp", "seven.xyz", "three.xyz", "water.xyz"}));  // no temporaries
  // The output that was refused because it is a folder must not have received a temporary file
  // inside it, which Names() would not show.
  EXPECT_TRUE(fs::is_empty(Path("folder.bmp")));

  // /dev/full can be opened, but each write to it fails for want of space. The picture itself is
  // drawn without trouble, so this shows that a failed write to standard output still reaches the
  // exit status and the message.
  const TRun full = Run({"--format", "png", "water.xyz", "-"}, "C", "/dev/full");
  EXPECT_EQ(full.Status, 1);
  EXPECT_EQ(full.ErrLines(), (std::vector<std::string>{"vantrel-render: standard output", "Stream write error."}));
}

TEST_F(RenderToolTest, RegionalCommaIsTheSeparator) {
  const std::string locale = "de_DE.UTF-8";
  // The build makes this locale in its own folder; the tool finds it through LOCPATH.
  setenv("LOCPATH", VANTREL_TEST_LOCALES, 1);
  // Stops here when the locale is not to be found. The runs below would otherwise fail over the
  // comma, and the cause would be hard to see.
  ASSERT_EQ(DecimalSeparatorOfLocale(locale), ',') << VANTREL_TEST_LOCALES << " lacks " << locale;
  Write("comma.xyz", "2\n\nO 0,0 0,0 0,0\nH 0,76 0,59 0,1\n");  // the file is read the same way
  EXPECT_EQ(Run({"--scale", "1,5", "comma.xyz", "out.bmp"}, locale).Status, 0);
  EXPECT_EQ(Run({"--scale", "1.5", "comma.xyz", "out.bmp"}, locale).LastErrLine(),
            "'1.5' is not a valid floating point value.");
  // No --scale is given, so this shows that the built-in default does not pass through the parser
  // that refuses a point in this locale.
  EXPECT_EQ(Run({"comma.xyz", "default.bmp"}, locale).Status, 0) << "the default scale must not fail";
  // The comma already separates the two angles, so it cannot be their decimal separator too:
  // "1.5,2" is 1.5 and 2 here as in every locale.
  EXPECT_EQ(Run({"--turn", "1.5,2", "comma.xyz", "turned.bmp"}, locale).Status, 0) << "angles take a point";
}

TEST_F(RenderToolTest, HelpAndVersionGoToStandardOutput) {
  const TRun help = Run({"--help"});
  EXPECT_EQ(help.Status, 0);
  // rfind with position 0 looks only at the start of the text, so a result of 0 means that the
  // help begins with this line; the options after it are left open.
  EXPECT_EQ(help.Out.rfind("usage: vantrel-render [OPTION]... INPUT.xyz OUTPUT\n", 0), 0u) << help.Out;
  EXPECT_EQ(help.Err, "");
  // One operand without an OUTPUT is a usage error by itself. With --version after it the run must
  // print the version and succeed instead.
  const TRun version = Run({"water.xyz", "--version"});
  EXPECT_EQ(version.Status, 0);
  // The three pieces are joined by the compiler, so VANTREL_VERSION has to be defined as a string
  // literal, quotes included.
  EXPECT_EQ(version.Out, "vantrel-render " VANTREL_VERSION "\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"three.xyz", "water.xyz"}));
}

}  // namespace
}  // namespace vantrel
