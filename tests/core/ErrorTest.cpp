/*
 * Checks the full stop added to a shown message and that Fail throws its text as a TError.
 */
#include "core/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// The last character decides by its code: '/' (0x2F) lies just above '.' (0x2E) and gets a stop,
// while '-' (0x2D), ')' and '!' lie below and get none.
TEST(WithFullStop, AddsAStopOnlyAfterCharactersAboveThePoint) {
  struct TRow {
    std::string Message;
    std::string Shown;
  };
  const TRow rows[] = {
      {"File not found", "File not found."},
      {"I/O error 6", "I/O error 6."},
      {"Ends in a point.", "Ends in a point."},
      {"Hm!", "Hm!"},
      {"(a)", "(a)"},
      {"a-", "a-"},
      {"a/", "a/."},
      {"'x' is \xC3\xA9", "'x' is \xC3\xA9."},  // bytes above 127 count as above the point
      {"", ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Message);
    EXPECT_EQ(WithFullStop(row.Message), row.Shown);
  }
}

TEST(Fail, ThrowsTheMessageUnchanged) {
  try {
    Fail("'x' is not a valid integer value");
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
}

}  // namespace
}  // namespace vantrel
