// The viewer's command line; what the program does with each verdict (no
// window on a usage error, the file opened without the dialog) is run end to
// end in tests/e2e.

#include "app/ViewerArguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(ViewerArgumentsTest, EveryVerdict) {
  struct Case {
    std::vector<std::string> args;
    TParsed parsed;
    std::optional<std::string> file;
    std::string problem;
  };
  const Case cases[] = {
      {{}, TParsed::Run, std::nullopt, ""},
      {{"fullerene.xyz"}, TParsed::Run, "fullerene.xyz", ""},
      {{"/a dir/é.xyz"}, TParsed::Run, "/a dir/é.xyz", ""},
      {{"-"}, TParsed::Run, "-", ""},  // a name, as the dialog would return it
      {{"--", "-odd.xyz"}, TParsed::Run, "-odd.xyz", ""},
      {{"--", "--"}, TParsed::Run, "--", ""},
      {{"--help"}, TParsed::Help, std::nullopt, ""},
      {{"a.xyz", "-h"}, TParsed::Help, std::nullopt, ""},
      {{"--version", "--bogus"}, TParsed::Version, std::nullopt, ""},
      {{"--bogus", "--help"}, TParsed::UsageError, std::nullopt, "unknown option '--bogus'"},
      {{"-x"}, TParsed::UsageError, std::nullopt, "unknown option '-x'"},
      {{"a.xyz", "b.xyz"}, TParsed::UsageError, std::nullopt, "one file only: 'a.xyz' and 'b.xyz'"},
      {{"a.xyz", "--", "b.xyz"}, TParsed::UsageError, std::nullopt, "one file only: 'a.xyz' and 'b.xyz'"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args = k.args;
    args.insert(args.begin(), "vantrel");
    SCOPED_TRACE(::testing::PrintToString(args));
    std::optional<std::string> file = "left over";
    std::string problem;
    EXPECT_EQ(ParseViewerArguments(args, file, problem), k.parsed);
    if (k.parsed == TParsed::Run) {
      EXPECT_EQ(file, k.file);
    }
    EXPECT_EQ(problem, k.problem);
  }
}

}  // namespace
}  // namespace vantrel
