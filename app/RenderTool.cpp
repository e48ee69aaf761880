// vantrel-render: draws an .xyz file as the viewer shows it and saves the
// picture as a PNG or bitmap file, one per frame for a movie or one video made
// by ffmpeg, without a window.
// The options, the run and the --fit search live beside this file.
//
// Exit status: 0 written; 1 an error, whose message (as the viewer shows it)
// is the last line on standard error, after a line saying where; 2 a usage
// error. Only the picture ever goes to standard output ("-"), and only --help
// and --version print there otherwise. Standard input is never read.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/RenderOptions.h"
#include "app/RenderRun.h"
#include "core/Error.h"

namespace {

void PrintError(const std::string& context, const std::string& message) {
  if (!context.empty()) std::fprintf(stderr, "vantrel-render: %s\n", context.c_str());
  std::fprintf(stderr, "%s\n", vantrel::WithFullStop(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing is read from standard input; a reader opening "/dev/stdin" finds it empty.
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    if (null != STDIN_FILENO) close(null);
  }
  // A reader that leaves a pipe early is a write error to tell, not a silent death.
  signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv, argv + argc);
  vantrel::TRenderOptions options;
  std::string problem;
  switch (vantrel::ParseRenderArguments(args, options, problem)) {
    case vantrel::TParsed::Help:
      std::fputs(vantrel::kRenderUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case vantrel::TParsed::Version:
      std::fputs("vantrel-render " VANTREL_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case vantrel::TParsed::UsageError: {
      const std::string_view usage = vantrel::kRenderUsage;
      const std::string_view firstLine = usage.substr(0, usage.find('\n') + 1);
      std::fprintf(stderr, "vantrel-render: %s\n%.*sTry 'vantrel-render --help' for the options.\n",
                   problem.c_str(), static_cast<int>(firstLine.size()), firstLine.data());
      return 2;
    }
    case vantrel::TParsed::Run:
      break;
  }
  std::string context;
  try {
    vantrel::RunRender(options, context);
  } catch (const vantrel::TError& e) {
    PrintError(context, e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    PrintError(context, "Out of memory");
    return 1;
  } catch (const std::exception& e) {
    PrintError(context, e.what());
    return 1;
  }
  return 0;
}
