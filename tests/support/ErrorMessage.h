#pragma once
// The message a step raises, so a table of cases can hold the expected text.

#include <cstdint>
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

// What body raised: the message and the line its place names; "" and 0 when
// it raised nothing. TErrorType is the project's error type, named by the
// caller so that this header needs none of its layers.
struct TRaised {
  std::string Message;
  std::int64_t Line = 0;
};

template <class TErrorType>
TRaised RaisedBy(const std::function<void()>& body) {
  try {
    body();
  } catch (const TErrorType& error) {
    return {error.what(), error.Place().Line};
  } catch (const std::exception& error) {
    return {error.what(), 0};
  }
  return {};
}

}  // namespace vantrel::testing
