/*
 * Checks how a message gets its closing full stop and how an error keeps its text, kind, system
 * number and place on the way out. Failures start in Fail or a plain throw, pass through At or
 * RaiseAtLine, and are caught as TError, whose accessors are compared with what was raised.
 */
#include "core/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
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
  // The last byte decides: '/' is 47, just above the point's 46, so "a/" gains a stop, while '-'
  // at 45 does not. 0xA9 is negative as a signed char, so the comparison has to be unsigned.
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
    // Reached only if Fail returns; without it that would pass unnoticed, as the expectation sits
    // in the handler.
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
}

// The innermost At names the place; running out of memory and other library
// failures become errors there, so the place can travel with them, and the
// kind and the system's number travel unchanged.
TEST(At, TheFirstPlaceNamedStaysAndEveryFailureBecomesAnError) {
  struct TRow {
    const char* Name;
    void (*Raise)();
    const char* Message;
    TErrorKind Kind;
    int Number;
  };
  const TRow rows[] = {
      {"error", [] { Fail("Invalid image size"); }, "Invalid image size", TErrorKind::Invalid, 0},
      {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory", TErrorKind::OutOfMemory, 0},
      {"library failure", [] { throw std::length_error("vector too long"); }, "vector too long", TErrorKind::Invalid,
       0},
      {"refused", [] { Fail(TErrorKind::InputRefused, "File not found", ENOENT); }, "File not found",
       TErrorKind::InputRefused, ENOENT},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    try {
      At("outer", [&] { At("inner", row.Raise); });
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), row.Message);
      EXPECT_EQ(e.Place().Where, "inner");
      EXPECT_EQ(e.Kind(), row.Kind);
      EXPECT_EQ(e.SystemError(), row.Number);
    }
    // Raised again outside At, so RaiseAtLine receives the original exception, such as
    // std::bad_alloc, and has to turn it into a TError itself.
    std::exception_ptr raised;
    try {
      row.Raise();
    } catch (...) {
      raised = std::current_exception();
    }
    try {
      RaiseAtLine(raised, 4);
    } catch (const TError& e) {
      EXPECT_EQ(e.Place().Line, 4);
      EXPECT_EQ(e.Kind(), row.Kind);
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
  // Without a failure, At hands back the callable's result.
  EXPECT_EQ(At("unused", [] { return 7; }), 7);
}

}  // namespace
}  // namespace vantrel
