/*
 * Throws failures as TError and punctuates message text.
 */
#include "core/Error.h"

namespace vantrel {

void Fail(const std::string& message) { throw TError(message); }

std::string WithFullStop(std::string message) {
  // Compared unsigned, so a final UTF-8 byte above 127 also gets a stop.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    message.push_back('.');
  }
  return message;
}

}  // namespace vantrel
