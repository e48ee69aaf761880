#pragma once
// What a program's command line asks for, before any work starts.

namespace vantrel {

enum class TParsed { Run, Help, Version, UsageError };

}  // namespace vantrel
