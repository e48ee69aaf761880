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

// What a run reads when an index tells it where its frames lie.
struct TIndexedRead {
  std::vector<std::int64_t> Frames;  // as ChosenFrames
  TReadSpan Span;                    // from the first of them to the end of the last
  std::int64_t FirstFrame = 0;       // the number of the span's first frame
  std::int64_t SpanFrames = 0;       // the frames the span holds
};

// view has an index that CheckViewMatches found true of the input's size.
TIndexedRead IndexedRead(const TRenderOptions& options, TShard shard, const TSavedView& view);

}  // namespace vantrel
