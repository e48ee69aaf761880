#include "core/Error.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {
namespace {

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

// The innermost At names the place; running out of memory and other library
// failures become errors there, so the place can travel with them.
TEST(At, TheFirstPlaceNamedStaysAndEveryFailureBecomesAnError) {
  struct TRow {
    const char* Name;
    void (*Raise)();
    const char* Message;
  };
  const TRow rows[] = {
      {"error", [] { Fail("Invalid image size"); }, "Invalid image size"},
      {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory"},
      {"library failure", [] { throw std::length_error("vector too long"); }, "vector too long"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    try {
      At("outer", [&] { At("inner", row.Raise); });
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), row.Message);
      EXPECT_EQ(e.Place().Where, "inner");
    }
  }
  try {
    At("--scale", [] { Fail("'x' is not a valid floating point value", {"molecule.xyz", 3, {"a note"}}); });
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_EQ(e.Place().Where, "molecule.xyz");
    EXPECT_EQ(e.Place().Line, 3);
    EXPECT_EQ(e.Place().Notes, std::vector<std::string>{"a note"});
  }
  EXPECT_EQ(At("unused", [] { return 7; }), 7);
}

}  // namespace
}  // namespace vantrel
