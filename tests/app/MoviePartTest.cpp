// A movie split over many runs: --frames, --shard and a saved view. The
// parts, drawn by the real program, must together be one --all-frames run,
// file for file and byte for byte, and each part must read only its frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/FrameRange.h"
#include "app/RenderOptions.h"
#include "app/Shard.h"
#include "app/ViewFile.h"
#include "core/Error.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

using testing::MessageOf;

// Each row is parsed into a fresh range, and rows that parse are then expanded against the row's
// frame count. LAST past the end is cut rather than refused, so a FIRST past the end gives an
// empty list and no error.
TEST(FrameRange, FormsAndFrames) {
  struct TCase {
    const char* Text;
    std::int64_t FrameCount;
    std::vector<std::int64_t> Frames;  // empty with a problem
    const char* Problem;
  };
  // Rows hold just the start of the expected problem, since the comparison below cuts the actual
  // text to the length of the expectation. Whatever the parser adds after these words is not
  // checked.
  const char* const form = "option '--frames' takes FIRST:LAST or FIRST:LAST:STEP";
  const TCase cases[] = {
      {"1:last", 4, {1, 2, 3, 4}, ""},
      {"2:9:3", 10, {2, 5, 8}, ""},
      {"3:3", 10, {3}, ""},
      {"8:last:2", 10, {8, 10}, ""},
      {"2:5", 3, {2, 3}, ""},  // cut to the frames there are
      {"5:last", 3, {}, ""},
      {"0:4", 4, {}, form},
      {"1:4:0", 4, {}, form},
      {"1", 4, {}, form},
      {"1:2:3:4", 4, {}, form},
      {"+1:4", 4, {}, form},
      {"last:4", 4, {}, form},
      {"5:4", 4, {}, "option '--frames' runs forward: LAST 4 comes before FIRST 5"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Text);
    TFrameRange range;
    std::string problem;
    EXPECT_EQ(ParseFrameRange(row.Text, range, problem), std::string(row.Problem).empty());
    EXPECT_EQ(problem.substr(0, std::string(row.Problem).size()), row.Problem);
    if (problem.empty()) {
      // "2:9:3" with 10 frames gives 2, 5 and 8, because the next one, 11, is past 9. "8:last:2"
      // gives 8 and 10, so the last frame counts when a step lands on it.
      EXPECT_EQ(FramesOf(range, row.FrameCount), row.Frames);
    }
  }
}

// Every split: the shards follow one another, cover the frames once, and
// differ in length by one at most.
TEST(Shard, SplitsCoverTheFramesInOrder) {
  for (const std::int64_t frames : {0, 1, 5, 23}) {
    std::vector<std::int64_t> numbers;
    // The frame numbers are 3, 6, 9 and so on, not 1, 2, 3, so a shard that returned positions
    // instead of the numbers it was handed would fail the comparison below.
    for (std::int64_t k = 1; k <= frames; ++k) numbers.push_back(3 * k);
    // 30 shards are more than any of the frame counts, so some shards must come out empty and
    // still be accepted.
    for (const std::int64_t count : {1, 2, 3, 7, 30}) {
      SCOPED_TRACE(::testing::Message() << frames << " frames, " << count << " shards");
      std::vector<std::int64_t> joined;
      // The first shard replaces both starting values. As count is at least 1, longest is then
      // never below shortest, and the unsigned subtraction at the end cannot wrap.
      std::size_t shortest = SIZE_MAX, longest = 0;
      for (std::int64_t k = 0; k < count; ++k) {
        const std::vector<std::int64_t> part = ShardOf(numbers, {k, count});
        joined.insert(joined.end(), part.begin(), part.end());
        shortest = std::min(shortest, part.size());
        longest = std::max(longest, part.size());
      }
      EXPECT_EQ(joined, numbers);
      EXPECT_LE(longest - shortest, 1u);
    }
  }
  // Shards count from 0, so this is the middle of three. Ten frames split 4, 3, 3: frames 1 to 4
  // come before it and 8 to 10 after, which puts the extra frame in the first shard.
  EXPECT_EQ(ShardOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 3}), (std::vector<std::int64_t>{5, 6, 7}));
}

TEST(Shard, FormsAndTheSlurmJobArray) {
  TShardChoice choice;
  std::string problem;
  EXPECT_TRUE(ParseShard("2/7", choice, problem));
  EXPECT_EQ(choice.Shard, (TShard{2, 7}));
  EXPECT_TRUE(ParseShard("slurm", choice, problem));
  EXPECT_TRUE(choice.FromSlurm);
  // The shard number must be below the count, so "7/7" fails where "6/7" would be the last one. A
  // count of 0, a sign, an empty side and another spelling of "slurm" are refused too.
  for (const char* bad : {"7/7", "1/0", "-1/3", "1/", "/3", "a/b", "1:3", "Slurm"}) {
    EXPECT_FALSE(ParseShard(bad, choice, problem)) << bad;
  }

  struct TCase {
    const char* Name;
    std::map<std::string, std::string> Variables;
    TShard Shard;
    const char* Message;
  };
  // The shard is the task's id less the lowest id: 5 - 4 gives shard 1 of 3. Id 7 from 1 gives 6,
  // which is not below 3, so the ids have gaps. In the stepped array 2 - 0 looks like a valid
  // shard 2 of 3, and the step variable alone shows that it is not.
  const TCase cases[] = {
      {"a task", {{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "4"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       {1, 3}, ""},
      {"a step of 1", {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "1"},
                       {"SLURM_ARRAY_TASK_STEP", "1"}}, {0, 1}, ""},
      {"outside a job array", {}, {},
       "--shard slurm runs in a Slurm job array (sbatch --array), but SLURM_ARRAY_TASK_ID is not set"},
      {"no count", {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, {},
       "--shard slurm runs in a Slurm job array (sbatch --array), but SLURM_ARRAY_TASK_COUNT is not set"},
      {"not a number", {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "2"}},
       {}, "SLURM_ARRAY_TASK_ID is not a task number: 'x'"},
      {"a stepped array", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MIN", "0"},
                           {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_STEP", "2"}}, {},
       "The job array's tasks must be numbered one after another: task 2 of 3 from 0 is not"},
      {"sparse ids", {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       {}, "The job array's tasks must be numbered one after another: task 7 of 3 from 1 is not"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TShard shard;
    // Looks variables up in the row's map in place of the real environment, with null for an unset
    // one as getenv does. The test therefore gives the same result inside a Slurm job. The pointer
    // stays good because the map outlives the call.
    const auto environment = [&](const char* name) -> const char* {
      const auto found = row.Variables.find(name);
      return found == row.Variables.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(MessageOf([&] { shard = SlurmShard(environment); }), row.Message);
    // shard is assigned only when SlurmShard returns, so after an error it still holds its default
    // and says nothing about the result.
    if (std::string(row.Message).empty()) {
      EXPECT_EQ(shard, row.Shard);
    }
  }
}

TEST(ViewFile, ReadsBackBitForBitAndRefusesWhatItDidNotWrite) {
  // The bounds hold values that a careless number format would lose: a negative zero, 3e-39, which
  // is below the smallest normal float, and 1e30. The index has one entry for each of the 3
  // frames, with offsets that rise and stay below the 5120 input bytes, as the reader demands.
  TSavedView view{5120, 3, {900, 680}, {890, 651}, 65, 5, 1.2f, {}, {-1.5f, 1.5f, -0.0f, 3e-39f, -7.25f, 1e30f},
                  {{0, 1}, {100, 7}, {4000, 90}}};
  // Fills the 3 by 4 matrix row by row with values that mostly have no short binary form, so
  // rounding on the way through the text would show in the comparison.
  for (int k = 0; k < 12; ++k) view.ModelMatrix.m[k / 4][k % 4] = 0.1f * static_cast<float>(k) - 0.35f;
  const std::string text = ViewFileText(view, "0.1");
  const TSavedView back = ParseViewFile(text, "0.1");
  EXPECT_EQ(ViewFileText(back, "0.1"), text);
  EXPECT_EQ(back.ModelMatrix, view.ModelMatrix);
  EXPECT_EQ(back.Bounds, view.Bounds);
  EXPECT_EQ(back.Index, view.Index);
  EXPECT_EQ(back.Drawing, view.Drawing);
  EXPECT_EQ(std::make_tuple(back.InputBytes, back.FrameCount, back.Window.Width, back.Window.Height, back.AtomSize,
                            back.ShadeCount, back.ScaleFactor),
            std::make_tuple(view.InputBytes, view.FrameCount, view.Window.Width, view.Window.Height, view.AtomSize,
                            view.ShadeCount, view.ScaleFactor));
  // Float comparison treats -0 and 0 as equal, so a lost sign has to be looked for by itself.
  EXPECT_TRUE(std::signbit(back.Bounds.YMin));
  // Hexadecimal floating point writes a float's bits exactly: 1.2f is 0x1.333334p+0. The line
  // feeds on both sides make this match a whole line.
  EXPECT_NE(text.find("\nscale 0x1.333334p+0\n"), std::string::npos) << text;

  // An empty index is a valid view, unlike one with some entries but fewer than the frame count,
  // which is refused below.
  TSavedView unindexed = view;
  unindexed.Index.clear();
  EXPECT_EQ(ParseViewFile(ViewFileText(unindexed, "0.1"), "0.1").Index.size(), 0u);

  TSavedView backwards = view;
  backwards.Index[2].Offset = 50;  // before the frame ahead of it
  TSavedView outside = view;
  outside.Index[2].Offset = 6000;  // past the input's end
  TSavedView short_ = view;
  short_.Index.pop_back();
  std::string flipped = text;
  // "atom-size " is 10 characters long, so offset 11 is the second digit and 65 becomes 67. That
  // is still a number of the right form, which leaves the check to notice the change.
  flipped[flipped.find("atom-size 65") + 11] = '7';
  const std::string damaged = "The view file is damaged: its check does not match its contents";
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Message;
  };
  // The three index rows are written by ViewFileText with a check that matches, so they get past
  // it and are refused by the rules on the index itself. The "another format" text has no check at
  // all and still gets the version message: the opening lines are judged before the check is.
  const TCase cases[] = {
      {"a changed byte", flipped, damaged},
      {"cut short", text.substr(0, text.size() / 2), damaged},
      {"no last line feed", text.substr(0, text.size() - 1), damaged},
      {"an index going back", ViewFileText(backwards, "0.1"), "The view file is damaged: line 15 is wrong"},
      {"an index past the end", ViewFileText(outside, "0.1"), "The view file is damaged: line 15 is wrong"},
      {"an index of too few frames", ViewFileText(short_, "0.1"), "The view file is damaged: line 12 is wrong"},
      {"another program", ViewFileText(view, "0.2"),
       "The view was saved by vantrel-render 0.2 (view format 1); this is 0.1 (view format 1): save the view again "
       "with it"},
      {"another format", "vantrel-render view 2\nprogram 0.1\n",
       "The view was saved by vantrel-render 0.1 (view format 2); this is 0.1 (view format 1): save the view again "
       "with it"},
      {"not a view", "3\nwater\n", "The file is not a view saved by vantrel-render"},
      {"empty", "", "The file is not a view saved by vantrel-render"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(MessageOf([&] { ParseViewFile(row.Text, "0.1"); }), row.Message);
  }
}

TEST(RenderOptions, MovieOptionsGoWithAMovie) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Problem;  // empty: runs
  };
  // OUTPUT may be left out when the run just saves a view, but not once --shard or --frames picks
  // pictures. --view already fixes the scale and the turn, so options that set them are refused
  // beside it rather than ignored.
  const TCase cases[] = {
      {{"--all-frames", "--save-view", "v", "in.xyz"}, ""},
      {{"--all-frames", "--save-view", "v", "--fit", "in.xyz", "m%d.png"}, ""},
      {{"--all-frames", "--view", "v", "--shard", "slurm", "--frames", "2:last:5", "--stats", "in.xyz", "m%d.png"}, ""},
      {{"--frames", "1:2", "in.xyz", "m%d.png"}, "--frames is for movies: it needs --all-frames"},
      {{"--shard", "0/2", "in.xyz", "m.png"}, "--shard is for movies: it needs --all-frames"},
      {{"--view", "v", "in.xyz", "m.png"}, "--view is for movies: it needs --all-frames"},
      {{"--all-frames", "--view", "v", "--scale", "2", "in.xyz", "m%d.png"},
       "--view gives the view: it cannot go with --scale"},
      {{"--all-frames", "--view", "v", "--turn", "1,2", "in.xyz", "m%d.png"},
       "--view gives the view: it cannot go with --turn"},
      {{"--all-frames", "--view", "v", "--save-view", "w", "in.xyz", "m%d.png"},
       "--view gives the view: it cannot go with --save-view"},
      {{"--all-frames", "--save-view", "v", "--shard", "0/2", "in.xyz"},
       "--shard and --frames choose pictures: OUTPUT is missing"},
      {{"--all-frames", "in.xyz"}, "missing INPUT.xyz or OUTPUT"},
      {{"--all-frames", "--view=", "in.xyz", "m%d.png"}, "option '--view' needs a file name"},
  };
  for (const TCase& row : cases) {
    std::vector<std::string> args = row.Args;
    // The parser takes the program's name as its first argument, as main receives it.
    args.insert(args.begin(), "vantrel-render");
    SCOPED_TRACE(::testing::PrintToString(args));
    TRenderOptions options;
    std::string problem;
    const TParsed parsed = ParseRenderArguments(args, options, problem);
    EXPECT_EQ(problem, row.Problem);
    EXPECT_EQ(parsed, std::string(row.Problem).empty() ? TParsed::Run : TParsed::UsageError);
  }
}

// A trajectory of 23 frames of 1 to 6 atoms, titles that are step numbers
// among them, and comment lines between frames.
std::string Trajectory() {
  std::string text = "# made for the test\n";
  for (int frame = 1; frame <= 23; ++frame) {
    // As 7 leaves 1 when divided by 6, this is 1 + frame % 6: frame 1 has 2 atoms, frame 5 has 6
    // and frame 6 has 1. Neighbouring frames thus differ in length.
    const int atoms = 1 + (frame * 7) % 6;
    // Every fourth title is a bare number such as 4000, which looks just like a count line. A
    // reader that starts in the middle of the file cannot tell the two apart by their looks.
    text += std::to_string(atoms) + "\n" + (frame % 4 == 0 ? std::to_string(1000 * frame) : "step " + std::to_string(frame)) + "\n";
    for (int a = 0; a < atoms; ++a) {
      const char* names[] = {"C", "H", "O", "N", "Fe"};
      text += std::string(names[(frame + a) % 5]) + " " + std::to_string(0.37 * a - 0.11 * frame) + " " +
              std::to_string(0.05 * frame * a - 1) + " " + std::to_string(0.2 * ((a * frame) % 7) - 0.6) + "\n";
    }
    if (frame % 5 == 0) text += "# between frames\n";
  }
  return text;
}

// The view that the whole run saves and the runs without the saved view fit again.
const std::vector<std::string> kFitOptions = {"--fit", "--turn", "20,-35", "--atom-size", "9",
                                              "--width", "130", "--height", "120"};

// first, then the rest.
std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// Each test gets a folder of its own with traj.xyz, the saved view.txt, and reference_, the
// pictures of one run over the whole movie. Tests draw parts into other subfolders and compare
// names and bytes with reference_. The whole run is repeated for every test, so none depends on
// what another left behind.
class MoviePartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trajectory_ = Trajectory();
    folder_.Write("traj.xyz", trajectory_);
    const TRun whole = Run(Joined(Joined({"--all-frames"}, kFitOptions),
                                  {"--save-view", "view.txt", "traj.xyz", "whole/m-%03d.png"}));
    // A fatal failure in SetUp skips the test's body, so no test compares its pictures with an
    // incomplete reference.
    ASSERT_EQ(whole.Status, 0) << whole.Err;
    reference_ = Files("whole");
    ASSERT_EQ(reference_.size(), 23u);
  }

  struct TRun : testing::TProgramRun {
    // Stays -1 when the program printed no such line, which keeps a missing line apart from a run
    // that read 0 bytes.
    std::int64_t BytesRead = -1;  // from --stats
  };

  // Runs the program in the folder with only the given variables (and the
  // sanitizers' and thread options) in its environment; an empty
  // VANTREL_THREADS= stands for none, every core.
  TRun Run(std::vector<std::string> args, std::vector<std::string> variables = {}) const {
    fs::create_directories(folder_.Path / "whole");
    for (const std::string& arg : args) {
      // A slash together with a percent sign marks an output pattern; "0/2" after --shard has only
      // the slash. The folder is made here even for a run that should fail, so an empty folder
      // afterwards means that no picture was written.
      if (arg.find('/') != std::string::npos && arg.find('%') != std::string::npos) {
        fs::create_directories(folder_.Path / fs::path(arg).parent_path());
      }
    }
    args.insert(args.begin(), VANTREL_RENDER_TOOL);
    const bool threadsGiven = std::any_of(variables.begin(), variables.end(),
                                          [](const std::string& v) { return v.starts_with("VANTREL_THREADS="); });
    // The thread count set for the test program is passed on unless the test names its own.
    if (const char* threads = std::getenv("VANTREL_THREADS"); threads != nullptr && !threadsGiven) {
      variables.push_back(std::string("VANTREL_THREADS=") + threads);
    }
    // This has to follow the step above: the empty form first keeps the outer value from being
    // passed on, then is dropped itself, so the program sees no such variable.
    std::erase(variables, std::string("VANTREL_THREADS="));
    // The braces fill the base part from the program's result and leave BytesRead at its default.
    TRun run{testing::RunProgram(args, variables, folder_)};
    if (const std::size_t at = run.Err.find("vantrel-render: read "); at != std::string::npos) {
      // 21 is the length of "vantrel-render: read ". stoll stops at the first character after the
      // digits, so the rest of the line does no harm.
      run.BytesRead = std::stoll(run.Err.substr(at + 21));
    }
    return run;
  }

  // options, then the saved view (view.txt) or the fit it was made with,
  // then traj.xyz drawn into the subfolder out.
  static std::vector<std::string> MovieArgs(const std::vector<std::string>& options, bool withView,
                                            const std::string& out) {
    // One or the other, never both: --view is refused beside --turn, which the fit options
    // contain.
    return Joined(Joined(options, withView ? std::vector<std::string>{"--view", "view.txt"} : kFitOptions),
                  {"traj.xyz", out + "/m-%03d.png"});
  }

  // Every file of a subfolder, by name.
  std::map<std::string, std::string> Files(const std::string& subfolder) const {
    std::map<std::string, std::string> files;
    // Iterating over a folder that does not exist would throw; here it counts as holding no files.
    if (!fs::exists(folder_.Path / subfolder)) return files;
    for (const auto& entry : fs::directory_iterator(folder_.Path / subfolder)) {
      // The key is the bare file name, so the contents of two subfolders can be compared directly,
      // and the order in which the system lists them does not matter.
      files[entry.path().filename().string()] = testing::ReadFileBytes(entry.path().string());
    }
    return files;
  }

  std::int64_t InputBytes() const { return static_cast<std::int64_t>(trajectory_.size()); }

  testing::TTempFolder folder_;
  std::string trajectory_;
  std::map<std::string, std::string> reference_;
};

// With the view's index the shards' reads cut the file into pieces: together
// they read it once. Without a view each shard reads and fits the whole file.
// Each way a test of its own, so the two run side by side.
class ShardSplitTest : public MoviePartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShardSplitTest, ShardsOfEverySplitTogetherAreOneRun) {
  const bool withView = GetParam();
  for (const int count : {1, 2, 3, 7, 30}) {
    SCOPED_TRACE(::testing::Message() << count << " shards" << (withView ? " with the view" : " fitting"));
    // All shards of one split draw into one folder, but each split has its own, so a picture
    // missing from one cannot be covered by an earlier one.
    const std::string out = "split-" + std::to_string(count) + (withView ? "v" : "f");
    std::int64_t bytes = 0;
    for (int k = 0; k < count; ++k) {
      const TRun run = Run(MovieArgs(
          {"--all-frames", "--stats", "--shard", std::to_string(k) + "/" + std::to_string(count)}, withView, out));
      ASSERT_EQ(run.Status, 0) << run.Err;
      // Fitting needs every atom, so without the view even a shard that has no frames reads the
      // whole file. With 30 shards the 23 frames go one each to shards 0 to 22, and shards 23 to
      // 29 have none.
      if (!withView) {
        EXPECT_EQ(run.BytesRead, InputBytes());
      } else if (k >= 23) {
        EXPECT_EQ(run.BytesRead, 0) << "a shard without frames reads nothing";
      }
      bytes += run.BytesRead;
    }
    EXPECT_EQ(Files(out), reference_);
    if (withView) {
      // The sum comes out only if the pieces neither overlap nor leave gaps. The opening comment
      // line and those between frames must each fall into exactly one piece.
      EXPECT_EQ(bytes, InputBytes());
    }
  }
}

// Names the two variants in the test's output, where GoogleTest would otherwise number them. Such
// names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Views, ShardSplitTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& row) {
  return std::string(row.param ? "WithTheView" : "Fitting");
});

// The parts drawn at 1, 2, 3 and every thread: the same files.
TEST_F(MoviePartTest, ShardsAtAnyNumberOfThreads) {
  for (const char* threads : {"1", "2", "3", ""}) {
    SCOPED_TRACE(::testing::Message() << "threads " << (*threads != 0 ? threads : "all"));
    const std::string out = std::string("threads-") + threads;
    for (int k = 0; k < 3; ++k) {
      const TRun run = Run({"--all-frames", "--view", "view.txt", "--shard", std::to_string(k) + "/3", "traj.xyz",
                            out + "/m-%03d.png"},
                           {std::string("VANTREL_THREADS=") + threads});
      ASSERT_EQ(run.Status, 0) << run.Err;
    }
    EXPECT_EQ(Files(out), reference_);
  }
}

TEST_F(MoviePartTest, FramesWithAStepKeepTheirNumbers) {
  struct TCase {
    std::string Range;
    std::vector<std::string> Names;
  };
  // Pictures keep the frame's number in the whole movie: the second one drawn for "3:last:5" is
  // m-008, not m-002. A range past the end is a run that succeeds and draws nothing.
  const TCase cases[] = {
      {"3:last:5", {"m-003.png", "m-008.png", "m-013.png", "m-018.png", "m-023.png"}},
      {"21:40", {"m-021.png", "m-022.png", "m-023.png"}},
      {"30:last", {}},
  };
  // Through the index only the chosen frames' bytes are read.
  const TSavedView view = ParseViewFile(testing::ReadFileBytes(folder_.File("view.txt")), VANTREL_VERSION);
  // "m-008.png" gives 8. Frames count from 1 and the index from 0, so frame 8 runs from Index[7]
  // to Index[8]; frame 23 has no successor and runs to the end of the input. Comment lines after a
  // frame count as part of it.
  const auto frameBytes = [&](const std::string& name) {
    const std::size_t k = std::stoul(name.substr(2, 3));
    return (k < view.Index.size() ? view.Index[k].Offset : InputBytes()) - view.Index[k - 1].Offset;
  };
  for (const TCase& row : cases) {
    for (const bool withView : {true, false}) {
      SCOPED_TRACE(row.Range + (withView ? " with the view" : " fitting"));
      const std::string out = "range-" + std::to_string(&row - cases) + (withView ? "v" : "f");
      const TRun run =
          Run(MovieArgs({"--all-frames", "--stats", "--frames", row.Range, "--shard", "0/1"}, withView, out));
      ASSERT_EQ(run.Status, 0) << run.Err;
      std::map<std::string, std::string> expected;
      std::int64_t bytes = 0;
      for (const std::string& name : row.Names) {
        expected[name] = reference_.at(name);
        bytes += frameBytes(name);
      }
      EXPECT_EQ(Files(out), expected);
      EXPECT_EQ(run.BytesRead, withView ? bytes : InputBytes());
    }
  }
}

// A view without its index: every shard reads the whole file, and checks
// its frames against the view.
TEST_F(MoviePartTest, ViewWithoutIndexReadsTheWholeFile) {
  TSavedView view = ParseViewFile(testing::ReadFileBytes(folder_.File("view.txt")), VANTREL_VERSION);
  // Makes sure there was an index to remove; otherwise the test would show nothing about doing
  // without one.
  EXPECT_EQ(view.Index.size(), 23u);
  view.Index.clear();
  // Writing the view anew gives it a check that matches its changed contents, so it is accepted as
  // a valid view.
  folder_.Write("plain.txt", ViewFileText(view, VANTREL_VERSION));
  for (int k = 0; k < 2; ++k) {
    const TRun run = Run({"--all-frames", "--stats", "--view", "plain.txt", "--shard", std::to_string(k) + "/2",
                          "traj.xyz", "plain/m-%03d.png"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.BytesRead, InputBytes());
  }
  EXPECT_EQ(Files("plain"), reference_);
}

// Offsets in compressed text cannot be sought: its view has no index, and
// every part reads the whole file.
TEST_F(MoviePartTest, ACompressedFileGetsAViewWithoutIndex) {
  // The -c option writes to standard output and leaves traj.xyz in place. The test needs a gzip
  // command on the machine.
  ASSERT_EQ(std::system(("gzip -c " + folder_.File("traj.xyz") + " > " + folder_.File("traj.xyz.gz")).c_str()), 0);
  ASSERT_EQ(Run(Joined(Joined({"--all-frames"}, kFitOptions), {"--save-view", "gz.txt", "traj.xyz.gz"})).Status, 0);
  EXPECT_EQ(ParseViewFile(testing::ReadFileBytes(folder_.File("gz.txt")), VANTREL_VERSION).Index.size(), 0u);
  for (int k = 0; k < 2; ++k) {
    const TRun run = Run({"--all-frames", "--view", "gz.txt", "--shard", std::to_string(k) + "/2", "traj.xyz.gz",
                          "gz/m-%03d.png"});
    ASSERT_EQ(run.Status, 0) << run.Err;
  }
  // reference_ was drawn from the plain text, so this also shows that the fit over the compressed
  // file gave the same view.
  EXPECT_EQ(Files("gz"), reference_);
}

TEST_F(MoviePartTest, StaleOrDamagedViewsAreRefusedBeforeAnyPicture) {
  TSavedView view = ParseViewFile(testing::ReadFileBytes(folder_.File("view.txt")), VANTREL_VERSION);
  view.Index.clear();
  folder_.Write("plain.txt", ViewFileText(view, VANTREL_VERSION));
  std::string saved = testing::ReadFileBytes(folder_.File("view.txt"));
  folder_.Write("flipped.txt", saved.replace(saved.find("colors 5"), 8, "colors 6"));
  folder_.Write("cut.txt", saved.substr(0, saved.size() - 30));
  // The same size, but an atom line of frame 2 turned into a count line: one
  // frame more, and frame 3 no longer where the index says.
  std::string moved = trajectory_;
  // 7 is the length of "step 2\n", so the search starts at frame 2's first atom line and finds its
  // end. The character after that begins the second of the frame's 3 atom lines.
  const std::size_t atom = moved.find("\n", moved.find("step 2\n") + 7);
  moved.replace(atom + 1, 1, "7");
  // Blanks the rest of the line, so that it reads as a lone 7 while every later byte keeps its
  // place.
  moved.replace(atom + 2, moved.find('\n', atom + 1) - atom - 2, std::string(moved.find('\n', atom + 1) - atom - 2, ' '));
  // With another size the file would be refused for its length, and the rows about moved frames
  // would never reach the checks they are for.
  ASSERT_EQ(moved.size(), trajectory_.size());
  folder_.Write("moved.xyz", moved);
  folder_.Write("longer.xyz", trajectory_ + "1\n\nC 0 0 0\n");

  struct TCase {
    const char* Name;
    std::string View, Input;
    std::string Where, Message;
  };
  // Where is the file that the message blames: the input when it no longer fits the view, the view
  // file when that is damaged or absent. The longer file has 11 bytes more, the length of the
  // added frame. Shard 0 of 2 holds 12 of the 23 frames, hence "frames 1 to 12".
  const TCase cases[] = {
      {"a longer file", "view.txt", "longer.xyz", "longer.xyz",
       "The view was saved from a file of " + std::to_string(InputBytes()) + " bytes; this one has " +
           std::to_string(InputBytes() + 11) + ": save the view again."},
      {"frames moved, with the index", "view.txt", "moved.xyz", "moved.xyz",
       "The view's index does not match the file: frames 1 to 12 are not where it says: save the view again."},
      {"frames moved, without the index", "plain.txt", "moved.xyz", "moved.xyz",
       "The view was saved from a file of 23 frames; this one has 24: save the view again."},
      {"a changed byte", "flipped.txt", "traj.xyz", "flipped.txt",
       "The view file is damaged: its check does not match its contents."},
      {"cut short", "cut.txt", "traj.xyz", "cut.txt", "The view file is damaged: its check does not match its contents."},
      {"no view file", "none.txt", "traj.xyz", "none.txt", "Cannot open the view file: No such file or directory."},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    const TRun run = Run({"--all-frames", "--view", row.View, "--shard", "0/2", row.Input, "refused/m-%03d.png"});
    EXPECT_EQ(run.Status, 1);
    // The whole error output is compared, so an extra warning would fail the test as well.
    EXPECT_EQ(run.Err, "vantrel-render: " + row.Where + "\n" + row.Message + "\n");
    EXPECT_EQ(Files("refused").size(), 0u);
  }
}

TEST_F(MoviePartTest, ShardSlurmTakesTheJobArraysTask) {
  // Run passes on none of the caller's Slurm variables, so this is outside a job array even when
  // the tests themselves run in one.
  const TRun outside = Run({"--all-frames", "--view", "view.txt", "--shard", "slurm", "traj.xyz", "outside/m-%03d.png"});
  EXPECT_EQ(outside.Status, 1);
  EXPECT_EQ(outside.Err, "vantrel-render: --shard\n--shard slurm runs in a Slurm job array (sbatch --array), but "
                         "SLURM_ARRAY_TASK_ID is not set.\n");
  for (int id = 10; id < 13; ++id) {
    const TRun task = Run({"--all-frames", "--view", "view.txt", "--shard", "slurm", "traj.xyz", "array/m-%03d.png"},
                          {"SLURM_ARRAY_TASK_ID=" + std::to_string(id), "SLURM_ARRAY_TASK_MIN=10",
                           "SLURM_ARRAY_TASK_COUNT=3"});
    ASSERT_EQ(task.Status, 0) << task.Err;
    // The tasks share a folder, so the first one's pictures can be counted only before the next
    // runs. 23 frames over 3 tasks split 8, 8, 7, and id 10, the lowest, is shard 0.
    if (id == 10) {
      EXPECT_EQ(Files("array").size(), 8u);
    }
  }
  EXPECT_EQ(Files("array"), reference_);
}

}  // namespace
}  // namespace vantrel
