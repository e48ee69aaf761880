#include "python/InputAtoms.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/FloatChecks.h"
#include "molecule/AtomStore.h"
#include "molecule/NameColorCache.h"
#include "python/Exceptions.h"
#include "python/NameColors.h"
#include "python/PositionArrays.h"

namespace vantrel {
namespace {

// Atoms a task takes, at most, in the pass over the input: 768 KiB of
// coordinates, which stay in its core's cache from the bounds to the checks.
constexpr std::int64_t kAtomsPerTask = std::int64_t{1} << 16;

// A task's run of atoms, within one frame, and what the pass found there.
struct TAtomRun {
  std::size_t Frame = 0;
  std::int64_t First = 0, Last = 0;  // [First, Last) of all the atoms
  bool Colored = false;              // else left to the GIL's holder
  bool Bounded = false;              // Bounds hold (not for atom 0 alone)
  TBounds Bounds;                    // atoms after atom 0, from the last down
  std::size_t BadValue = SIZE_MAX;   // the first of the caller's values that is not finite
};

// The runs of the pass, none across two frames. On threads (when there are
// two runs' worth of atoms) as many runs of about kAtomsPerTask atoms as make
// every thread take the same share, so none waits for a last straggler.
std::vector<TAtomRun> CutIntoRuns(const TFrameAtoms& frames, const TParallel& parallel, bool& threads) {
  const std::int64_t total = frames.FrameStarts.back();
  std::int64_t runCount = (total + kAtomsPerTask - 1) / kAtomsPerTask;
  threads = !parallel.Sequential() && runCount >= 2;
  if (threads) runCount = (runCount + parallel.Threads() - 1) / parallel.Threads() * parallel.Threads();
  const std::int64_t runSize = std::max<std::int64_t>(1, (total + runCount - 1) / std::max<std::int64_t>(runCount, 1));
  std::vector<TAtomRun> runs;
  for (std::size_t k = 0; k < frames.FrameCount(); ++k) {
    for (std::int64_t first = frames.FrameStarts[k]; first < frames.FrameStarts[k + 1]; first += runSize) {
      TAtomRun& run = runs.emplace_back();
      run.Frame = k;
      run.First = first;
      run.Last = std::min(frames.FrameStarts[k + 1], first + runSize);
    }
  }
  return runs;
}

// One run's share of the pass: the bounds of its atoms, the first of the
// caller's values there that is not finite, and its colours, unless (on a
// worker, threads) a name's bytes are not there to read without the GIL.
void TakeRun(TAtomRun& run, const TInputAtoms& input, const std::vector<TFrameNames>& names, TNameColorCache& cache,
             bool threads) {
  const TFrameAtoms& frames = input.Frames;
  const float* coords = frames.Coords;
  TAtomColor* colors = input.Colors.data();
  const std::int64_t from = std::max<std::int64_t>(run.First, 1);
  if (from < run.Last) {
    run.Bounds = BoundsFromTheTop(coords, from, run.Last);
    run.Bounded = true;
  }
  if (input.Borrowed) {
    const auto end = static_cast<std::size_t>(3 * run.Last);
    const std::size_t at = FirstNonFinite(coords, end, static_cast<std::size_t>(3 * run.First));
    if (at != end) run.BadValue = at;
  }
  const TFrameNames& frameNames = names[run.Frame];
  const auto frameFirst = static_cast<std::size_t>(frames.FrameStarts[run.Frame]);
  const auto begin = static_cast<std::size_t>(run.First) - frameFirst, end = static_cast<std::size_t>(run.Last) - frameFirst;
  if (!threads) {
    ColorsWithMessages(frameNames, begin, end, cache, colors + frameFirst);
    run.Colored = true;
  } else if (frameNames.Items == nullptr) {
    std::fill(colors + run.First, colors + run.Last, frameNames.Fill);
    run.Colored = true;
  } else {
    TNameColorCache runCache;
    run.Colored = ColorsByAddress(frameNames.Items, begin, end, colors + frameFirst,
                                  [&](std::size_t i, TAtomColor& color) {
                                    std::string_view bytes;
                                    if (!ReadyNameBytes(frameNames.Items[i], bytes)) return false;
                                    color = runCache.ColorOf(bytes);
                                    return true;
                                  });
  }
}

// After the runs, on the GIL's holder and in atom order: the colours the
// workers left, then the first bad value's message.
void FinishRuns(const TInputAtoms& input, const std::vector<TAtomRun>& runs, const std::vector<TFrameNames>& names,
                TNameColorCache& cache) {
  const TFrameAtoms& frames = input.Frames;
  TAtomColor* colors = input.Colors.data();
  for (const TAtomRun& run : runs) {
    if (run.Colored) continue;
    const auto frameFirst = static_cast<std::size_t>(frames.FrameStarts[run.Frame]);
    ColorsWithMessages(names[run.Frame], static_cast<std::size_t>(run.First) - frameFirst,
                       static_cast<std::size_t>(run.Last) - frameFirst, cache, colors + frameFirst);
  }
  for (const TAtomRun& run : runs) {
    if (run.BadValue == SIZE_MAX) continue;
    TFloatSteps steps;
    steps.Single(frames.Coords[run.BadValue]);
    if (steps.Failed()) RaiseCoordinate(frames, run.BadValue, steps.Message());
  }
}

// The bounds of all the atoms: atom 0's, then each run's from the last down.
void JoinBounds(TFrameAtoms& frames, const std::vector<TAtomRun>& runs) {
  if (runs.empty()) return;
  const float* coords = frames.Coords;
  TBounds& b = frames.Bounds;
  b = TBounds{coords[0], coords[0], coords[1], coords[1], coords[2], coords[2]};
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (run->Bounded) VisitBelow(b, run->Bounds);
  }
}

// One pass over the atoms, in runs side by side: their colours from the
// names, the bounds of all, and a check of the caller's values (read where
// they lie, unchecked). The GIL stays with this thread, which waits: nothing
// can change the names or the values meanwhile. The workers read only names
// whose bytes are there to read (ASCII str, bytes); a run with any other name
// is coloured here afterwards, with its messages. Then a bad name raises,
// then a bad value.
void PassOverAtoms(TInputAtoms& input, const std::vector<TFrameNames>& names, TNameColorCache& cache,
                   const TParallel& parallel) {
  bool threads = false;
  std::vector<TAtomRun> runs = CutIntoRuns(input.Frames, parallel, threads);
  if (threads) {
    parallel.Run([&] {
      tbb::parallel_for(std::size_t{0}, runs.size(),
                        [&](std::size_t r) { TakeRun(runs[r], input, names, cache, true); });
    });
  } else {
    for (TAtomRun& run : runs) TakeRun(run, input, names, cache, false);
  }
  FinishRuns(input, runs, names, cache);
  JoinBounds(input.Frames, runs);
}

}  // namespace

TInputAtoms TakeAtoms(py::handle positions, bool framesList, py::handle names, bool perFrame,
                      const TParallel& parallel, TDrawBuffers& buffers) {
  TInputAtoms input{TFrameAtoms{}, {}, buffers.Coords, buffers.Colors};
  TakePositions(positions, framesList, input);
  const TFrameAtoms& frames = input.Frames;
  input.Colors.resize(static_cast<std::size_t>(frames.FrameStarts.back()));
  input.Frames.Colors = input.Colors.data();
  py::sequence list;
  if (perFrame) {
    list = py::reinterpret_borrow<py::sequence>(names);
    if (list.size() != frames.FrameCount()) {
      Raise(PyExc_ValueError, "names must hold one list of names per frame: " + std::to_string(list.size()) +
                                  " for " + std::to_string(frames.FrameCount()) + " frames");
    }
  }
  TNameColorCache cache;
  std::vector<py::object> keep;
  std::vector<TFrameNames> frameNames;
  frameNames.reserve(frames.FrameCount());
  for (std::size_t k = 0; k < frames.FrameCount(); ++k) {
    const auto count = static_cast<std::size_t>(frames.FrameStarts[k + 1] - frames.FrameStarts[k]);
    const bool same = !perFrame && k > 0 && count == static_cast<std::size_t>(frames.FrameStarts[k] - frames.FrameStarts[k - 1]);
    if (same) {
      frameNames.push_back(frameNames.back());
      continue;
    }
    try {
      frameNames.push_back(
          FrameNamesOf(perFrame ? py::object(list[k]) : py::reinterpret_borrow<py::object>(names), count, cache, keep));
    } catch (py::error_already_set&) {
      // The frames before it come first: a bad name there is the error.
      for (std::size_t j = 0; j < k; ++j) {
        const auto first = static_cast<std::size_t>(frames.FrameStarts[j]);
        ColorsWithMessages(frameNames[j], 0, static_cast<std::size_t>(frames.FrameStarts[j + 1]) - first, cache,
                           input.Colors.data() + first);
      }
      throw;
    }
  }
  PassOverAtoms(input, frameNames, cache, parallel);
  return input;
}

}  // namespace vantrel
