// vantrel-render: draws an .xyz file as the viewer shows it and saves the
// picture as a PNG or bitmap file, one per frame for a movie or one video made
// by ffmpeg, without a window.
// The options, the run and the --fit search live beside this file.
//
// Exit status: 0 written; 1 an error, whose message (as the viewer shows it)
// is the last line on standard error, after a line saying where; 2 a usage
// error. Only the picture ever goes to standard output ("-"), and only --help
// and --version print there otherwise. Standard input is read only as INPUT
// "-", and never from a terminal.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/RenderOptions.h"
#include "app/RenderRun.h"
#include "core/Error.h"

namespace {

// The place on lines of their own, then the message as the viewer shows it.
void PrintError(const vantrel::TError& error) {
  const vantrel::TErrorPlace& place = error.Place();
  if (!place.Where.empty()) {
    const std::string line = place.Line > 0 ? ": line " + std::to_string(place.Line) : "";
    std::fprintf(stderr, "vantrel-render: %s%s\n", place.Where.c_str(), line.c_str());
  }
  for (const std::string& note : place.Notes) std::fprintf(stderr, "vantrel-render: %s\n", note.c_str());
  std::fprintf(stderr, "%s\n", vantrel::WithFullStop(error.what()).c_str());
}

int UsageError(const std::string& problem) {
  const std::string_view usage = vantrel::kRenderUsage;
  const std::string_view firstLine = usage.substr(0, usage.find('\n') + 1);
  std::fprintf(stderr, "vantrel-render: %s\n%.*sTry 'vantrel-render --help' for the options.\n", problem.c_str(),
               static_cast<int>(firstLine.size()), firstLine.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard input would hand its number to the first file opened.
  if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null > STDIN_FILENO) close(null);
  }
  // A reader that leaves a pipe early is a write error to tell, not a silent death.
  signal(SIGPIPE, SIG_IGN);

  // One run, then the process ends and gives everything back at once. Memory
  // freed between its steps (the read's pieces, the picture's rows) is kept
  // for the next step rather than handed back: each block handed back costs
  // every core our threads run on a TLB flush, and taken again it is faulted
  // in and zeroed afresh. Blocks up to 32 MiB come from the heap, where they
  // are kept too. Each thread's heap grows 4 MiB at a time rather than by
  // what one call asks: growing takes the lock on the process's mappings,
  // which every page fault on every thread waits for, and the read's pieces
  // grew the heaps some 250 times a run.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 4 << 20);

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
    case vantrel::TParsed::UsageError:
      return UsageError(problem);
    case vantrel::TParsed::Run:
      break;
  }
  // Typing an .xyz file is no use: waiting for it would look like a hang.
  if (options.FromStandardInput() && isatty(STDIN_FILENO)) {
    return UsageError("standard input is a terminal: pipe INPUT in, or name a file");
  }
  try {
    vantrel::RunRender(options);
  } catch (const std::exception&) {
    PrintError(vantrel::AsError(std::current_exception()));
    return 1;
  }
  return 0;
}
