/*
 * Holds the viewer's help text and parses its command line in one pass from left to right. Help,
 * version and errors return at once, so later arguments are not looked at.
 */
#include "app/ViewerArguments.h"

#include <string_view>

namespace vantrel {

const char* const kViewerUsage =
    "usage: vantrel [FILE]\n"
    "Opens the settings window; when it is accepted, the viewer shows the molecule\n"
    "of FILE, an .xyz file, without asking for it. Without FILE the viewer asks for\n"
    "one in its open dialog.\n"
    "\n"
    "  --help, --version\n"
    "\n"
    "Qt's own options (-platform, -display, -style ...) are understood as well.\n"
    "Exit status: 0 when the run ends; 2 a usage error, before any window opens.\n";

TParsed ParseViewerArguments(const std::vector<std::string>& args, std::optional<std::string>& file,
                             std::string& problem) {
  // Drops a value left by the caller, which would otherwise count as the first file. A file seen
  // before "--help" or an error stays set.
  file.reset();
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is too short to be an option and counts as a file name, as does a second "--".
    if (!optionsEnded && arg.size() >= 2 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (arg == "--help" || arg == "-h") return TParsed::Help;
      if (arg == "--version") return TParsed::Version;
      problem = "unknown option '" + std::string(arg) + "'";
      return TParsed::UsageError;
    }
    if (file) {
      problem = "one file only: '" + *file + "' and '" + std::string(arg) + "'";
      return TParsed::UsageError;
    }
    file = std::string(arg);
  }
  return TParsed::Run;
}

}  // namespace vantrel
