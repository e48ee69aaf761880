#pragma once
// vantrel's command line: at most one file, the molecule to open. The settings
// window stays the only configuration; a file manager hands its file this way.
//
//   vantrel                  the open dialog asks for the file
//   vantrel fullerene.xyz    the file is loaded as if chosen in the dialog
//   vantrel -- -odd.xyz      a name that starts with "-"
//
// The toolkit's own options (-platform, -display ...) are taken out of the line
// before it is parsed, so they never reach here as unknown.

#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace vantrel {

// The help text; its first line is the usage line.
extern const char* const kViewerUsage;

// args[0] is the program's name. Run sets file when one is given; a usage
// error (an unknown option, a second file) says what is wrong in problem.
TParsed ParseViewerArguments(const std::vector<std::string>& args, std::optional<std::string>& file,
                             std::string& problem);

}  // namespace vantrel
