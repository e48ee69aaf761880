#pragma once
// The one error type of the program. Its what() is the exact text the user sees;
// every event handler's boundary shows that text and nothing else.

#include <stdexcept>
#include <string>

namespace vantrel {

class TError : public std::runtime_error {
 public:
  explicit TError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void Fail(const std::string& message);

// The text as the user is shown it: a full stop is appended when the code of
// the last character is greater than that of '.' (a letter or a digit, say).
// "File not found" -> "File not found."; "I/O error 6" -> "I/O error 6."; "Hm!" stays.
std::string WithFullStop(std::string message);

// The messages that more than one module raises.
inline constexpr const char* kOverflowMessage = "Floating point overflow";
inline constexpr const char* kDivideByZeroMessage = "Floating point division by zero";
inline constexpr const char* kInvalidOperationMessage = "Invalid floating point operation";

}  // namespace vantrel
