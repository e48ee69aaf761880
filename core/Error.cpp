#include "core/Error.h"

namespace vantrel {

void Fail(const std::string& message) { throw TError(message); }

}  // namespace vantrel
