#pragma once
// The part of a movie one run draws: the frames --frames and --shard choose,
// and, where a saved view's index says where they lie, the bytes of the input
// that hold them, so the run reads nothing else.

#include <cstdint>
#include <vector>

#include "app/RenderOptions.h"
#include "app/Shard.h"
#include "app/ViewFile.h"
#include "molecule/XyzReader.h"

namespace vantrel {

// --shard as given, or from the Slurm job array (raising its errors); one
// shard of one without --shard.
TShard ShardOfRun(const TRenderOptions& options);

// The numbers of the frames the run draws, in order, from a file of
// frameCount frames.
std::vector<std::int64_t> ChosenFrames(const TRenderOptions& options, TShard shard, std::int64_t frameCount);

// What a run reads when an index tells it where its frames lie: each run of
// frames that follow one another in the file is read on its own, so frames
// a step passes over are not read.
struct TFrameRun {
  TReadSpan Span;               // from the run's first frame to the end of its last
  std::int64_t FirstFrame = 0;  // the number of its first frame
  std::int64_t Frames = 0;
};
struct TIndexedRead {
  std::vector<std::int64_t> Frames;  // as ChosenFrames
  std::vector<TFrameRun> Runs;
  std::int64_t Bytes = 0;  // of all runs
};

// view has an index that CheckViewMatches found true of the input's size.
TIndexedRead IndexedRead(const TRenderOptions& options, TShard shard, const TSavedView& view);

// Reads the runs one after another into store, as one store, and returns
// where each frame of read.Frames starts in it (the last ends at AtomCount).
// Raises the reader's errors, with their line a line of the whole file,
// and "The view's index does not match the file" when a run holds another
// number of frames than the index says.
std::vector<std::int32_t> ReadIndexedFrames(TXyzReaderState& reader, TAtomStore& store, const TIndexedRead& read,
                                            char decimalSeparator, const TParallel& parallel);

}  // namespace vantrel
