/*
 * Works out which frames of an input a movie run draws and reads just the bytes that hold them.
 * The frame range is applied first, and the shard then takes its part of what is left. With an
 * index, neighbouring frames are merged into runs with byte spans, and the runs are later read in
 * that order into one store.
 */
#include "app/MoviePart.h"

#include <cstdlib>
#include <string>

#include "core/Error.h"

namespace vantrel {

TShard ShardOfRun(const TRenderOptions& options) {
  if (!options.Shard) return {};
  if (!options.Shard->FromSlurm) return options.Shard->Shard;
  return SlurmShard([](const char* name) { return std::getenv(name); });
}

std::vector<std::int64_t> ChosenFrames(const TRenderOptions& options, TShard shard, std::int64_t frameCount) {
  return ShardOf(FramesOf(options.FrameRange.value_or(TFrameRange{}), frameCount), shard);
}

TIndexedRead IndexedRead(const TRenderOptions& options, TShard shard, const TSavedView& view) {
  TIndexedRead read;
  read.Frames = ChosenFrames(options, shard, view.FrameCount);
  for (std::size_t k = 0; k < read.Frames.size(); ++k) {
    const std::int64_t frame = read.Frames[k];
    // Frames 1, 2, 3, 7, 8 give two runs, 3 frames from 1 and 2 frames from 7; frames 1, 3, 5 give
    // three runs of one.
    if (!read.Runs.empty() && read.Runs.back().FirstFrame + read.Runs.back().Frames == frame) {
      ++read.Runs.back().Frames;
    } else {
      read.Runs.push_back({{}, frame, 1});
    }
  }
  for (TFrameRun& run : read.Runs) {
    const std::int64_t last = run.FirstFrame + run.Frames - 1;
    const TFramePlace begin = view.Index[static_cast<std::size_t>(run.FirstFrame - 1)];
    // Index counts from 0 and frames from 1, so entry last is the frame after the run, and its
    // offset ends the span. The file's last frame has none after it and ends at InputBytes.
    const std::int64_t end = last < view.FrameCount ? view.Index[static_cast<std::size_t>(last)].Offset : view.InputBytes;
    run.Span = {begin.Offset, end - begin.Offset, begin.Line};
    read.Bytes += end - begin.Offset;
  }
  return read;
}

std::vector<std::int32_t> ReadIndexedFrames(TXyzReaderState& reader, TAtomStore& store, const TIndexedRead& read,
                                            char decimalSeparator, const TParallel& parallel) {
  std::vector<std::int32_t> starts;
  TAtomStore scratch;
  store.AtomCount = 0;
  for (const TFrameRun& run : read.Runs) {
    // The first run is read where it stays; the others are added after it.
    TAtomStore& into = starts.empty() ? store : scratch;
    ReadXyzSpan(reader, into, run.Span, decimalSeparator, parallel);
    if (static_cast<std::int64_t>(reader.FrameStarts.size()) != run.Frames) {
      Fail("The view's index does not match the file: frames " + std::to_string(run.FirstFrame) + " to " +
           std::to_string(run.FirstFrame + run.Frames - 1) + " are not where it says: save the view again");
    }
    // The reader counts starts from the store it just filled, so a later run's are shifted by the
    // atoms already in store. Take base before AddColoredAtoms, while AtomCount still leaves this
    // run out.
    const std::int32_t base = &into == &store ? 0 : store.AtomCount;
    for (const std::int32_t start : reader.FrameStarts) starts.push_back(base + start);
    if (&into != &store) {
      AddColoredAtoms(store, scratch.AtomCoords.data(), scratch.AtomColors.data(),
                      static_cast<std::size_t>(scratch.AtomCount));
    }
  }
  return starts;
}

}  // namespace vantrel
