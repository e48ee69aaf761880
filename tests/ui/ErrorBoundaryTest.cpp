/*
 * Runs failing and succeeding code inside an error boundary and checks what the user would see. A
 * failure becomes one error box and makes Run return false, while the boundary stays usable for
 * the next call. TRecordingMessageBox keeps titles and texts in memory, so the checks read them
 * there. The title taken from the program's path is tested on its own.
 */
#include "ui/ErrorBoundary.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "UiTestSupport.h"

namespace vantrel {
namespace {

using testing::TRecordingMessageBox;

TEST(ApplicationTitle, FileNameUpToTheFirstDotWithTheRestInLowerCase) {
  struct TRow {
    const char* Path;
    const char* Title;
  };
  // The first letter is kept, not raised, so "vantrel" stays in lower case. Lowering reaches
  // beyond ASCII: "ÄBÇD" gives "Äbçd".
  const TRow rows[] = {
      {"/usr/bin/VanTrel.Bin", "Vantrel"},
      {"/usr/bin/vantrel", "vantrel"},
      {"/opt/My.Dir/VIEWER", "Viewer"},     // a dot in a folder does not count
      {"/tmp/a.b.c", "a"},
      {"/tmp/ABC.tar.gz", "Abc"},
      {"/tmp/.hidden", ""},
      {"relative/ÄBÇD.exe", "Äbçd"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Path);
    EXPECT_EQ(ApplicationTitle(QString::fromUtf8(row.Path)).toStdString(), row.Title);
  }
}

TEST(ErrorBoundary, ShowsTheMessageWithTheFullStopRuleAndGoesOn) {
  struct TRow {
    const char* Message;
    const char* Shown;
  };
  // A full stop follows a final letter or digit, as in "I/O error 6", but not ".", "!" or ")", and
  // empty text stays empty.
  const TRow rows[] = {
      {"File not found", "File not found."},
      {"I/O error 6", "I/O error 6."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"'x' is not a valid integer value (see above)", "'x' is not a valid integer value (see above)"},
      {"", ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Message);
    TRecordingMessageBox box;
    TErrorBoundary boundary(box, QStringLiteral("Vantrel"));
    bool after = false;
    EXPECT_FALSE(boundary.Run([&] {
      Fail(row.Message);
      after = true;
    }));
    EXPECT_FALSE(after);
    ASSERT_EQ(box.Texts.size(), 1u);
    EXPECT_EQ(box.Texts[0], row.Shown);
    EXPECT_EQ(box.Titles[0], "Vantrel");
  }
}

TEST(ErrorBoundary, OutOfMemoryAndOtherFailuresShowOnlyTheirText) {
  TRecordingMessageBox box;
  TErrorBoundary boundary(box, QStringLiteral("Vantrel"));
  EXPECT_FALSE(boundary.Run([] { throw std::bad_alloc(); }));
  EXPECT_FALSE(boundary.Run([] { throw std::length_error("vector too long"); }));
  int done = 0;
  // A success after two failures returns true and adds no third text to the box.
  EXPECT_TRUE(boundary.Run([&] { ++done; }));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(box.Texts, (std::vector<std::string>{"Out of memory.", "vector too long."}));
}

}  // namespace
}  // namespace vantrel
