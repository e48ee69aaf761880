#pragma once
// VANTREL_HOSTILE_SCALE=sanitizer (set by the test script for the sanitizer
// build) makes the big generated inputs a fifth of their size, still far past
// every buffer and first allocation they are meant to outgrow.

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vantrel::testing {

inline std::int64_t Scaled(std::int64_t n) {
  const char* scale = std::getenv("VANTREL_HOSTILE_SCALE");
  return scale != nullptr && std::string_view(scale) == "sanitizer" ? n / 5 : n;
}

}  // namespace vantrel::testing
