#pragma once
// The one error type of the program, and the one way errors are handled.
//
// - Every failure the user is told of is a TError, raised by Fail. Its what()
//   is the exact text the user sees; a window's boundary shows that text and
//   nothing else.
// - Where it happened travels inside it (Place): the input, file, option or
//   size it is about, the input's line, and notes that say why. The first code
//   that knows the place names it; code further out adds notes, never a place
//   beside the error. vantrel-render tells the place on the lines before the
//   message, the Python module as the exception's attributes and notes.
// - Running out of memory is std::bad_alloc through every layer, so that code
//   which can recover (a smaller buffer, another route) sees it as it is. It
//   becomes a TError of kOutOfMemoryMessage only where an error leaves the
//   program's code (a window's boundary, vantrel-render's main, the Python
//   module) or where it gains a place (AsError).
// - What kind of failure it is travels inside it too (Kind, and the system's
//   error number where the system refused), so that a boundary which answers
//   kinds apart (the Python module's OSError, MemoryError, ValueError) asks
//   the error, never its text.
// - Exceptions are for failures: code that expects a "no" (a malformed option,
//   a scale that does not fit) asks a function that answers without raising.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {

inline constexpr const char* kOutOfMemoryMessage = "Out of memory";

// The messages that more than one module raises.
inline constexpr const char* kOverflowMessage = "Floating point overflow";
inline constexpr const char* kDivideByZeroMessage = "Floating point division by zero";
inline constexpr const char* kInvalidOperationMessage = "Invalid floating point operation";

enum class TErrorKind : std::uint8_t {
  Invalid,         // what was given cannot be used: a malformed line, a size, a setting
  OutOfMemory,     // kOutOfMemoryMessage
  InputRefused,    // the system would not open or read an input; SystemError() is the
                   // number the message stands for ("File not found": ENOENT)
  FileNotCreated,  // an output file cannot be created; the message names it
  WriteFailed,     // an output's bytes could not be written
  ProgramFailed,   // a program run for us (ffmpeg) is missing, would not start or failed
};

struct TErrorPlace {
  // What the error is about: an input ("molecule.xyz", "standard input"), a
  // file written, an option ("--scale"), a size ("drawing 0 x 5"); empty when
  // no code that knows it has said.
  std::string Where{};
  // From 1, the line of the input at which the read stopped; 0 when no line is
  // to blame.
  std::int64_t Line = 0;
  // Lines that say why, each told whole after the place.
  std::vector<std::string> Notes{};
};

class TError : public std::runtime_error {
 public:
  explicit TError(const std::string& message, TErrorPlace place = {})
      : std::runtime_error(message), place_(std::move(place)) {}
  TError(TErrorKind kind, const std::string& message, int systemError = 0)
      : std::runtime_error(message), kind_(kind), systemError_(systemError) {}

  TErrorKind Kind() const noexcept { return kind_; }
  // The errno behind an InputRefused error; 0 for every other kind.
  int SystemError() const noexcept { return systemError_; }

  const TErrorPlace& Place() const noexcept { return place_; }
  // For a handler that adds to the place and raises the same error again.
  TErrorPlace& Place() noexcept { return place_; }

 private:
  TErrorPlace place_;
  TErrorKind kind_ = TErrorKind::Invalid;
  int systemError_ = 0;
};

[[noreturn]] void Fail(const std::string& message);
[[noreturn]] void Fail(const std::string& message, TErrorPlace place);
[[noreturn]] void Fail(TErrorKind kind, const std::string& message, int systemError = 0);

// The text as the user is shown it: a full stop is appended when the code of
// the last character is greater than that of '.' (a letter or a digit, say).
// "File not found" -> "File not found."; "I/O error 6" -> "I/O error 6."; "Hm!" stays.
std::string WithFullStop(std::string message);

// error as a TError: itself, kOutOfMemoryMessage (of kind OutOfMemory) for
// std::bad_alloc, what() for any other std::exception. Anything else is raised again as it is.
TError AsError(const std::exception_ptr& error);

// Raises error again, as AsError makes it, with where as its place unless it
// names one already.
[[noreturn]] void RaiseAt(const std::exception_ptr& error, const std::string& where);

// Raises error again, as AsError makes it, with line as its place's line: the
// reader's errors, found on another thread, gain the line they stopped at
// once the lines before are counted.
[[noreturn]] void RaiseAtLine(const std::exception_ptr& error, std::int64_t line);

// Runs step and returns what it returns; whatever it raises is raised again
// as RaiseAt(where) makes it.
template <class Step>
auto At(const std::string& where, Step&& step) -> decltype(step()) {
  try {
    return std::forward<Step>(step)();
  } catch (...) {
    RaiseAt(std::current_exception(), where);
  }
}

}  // namespace vantrel
