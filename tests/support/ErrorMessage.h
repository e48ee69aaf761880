#pragma once
// The message a step raises, so a table of cases can hold the expected text.

#include <exception>
#include <functional>
#include <string>

namespace vantrel::testing {

// The what() of the exception body raises, or "" when it raises none. Any
// std::exception is caught, the project's error type among them, so this
// header depends on no layer; a foreign exception's text still fails the
// comparison with the message a case expects.
inline std::string MessageOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace vantrel::testing
