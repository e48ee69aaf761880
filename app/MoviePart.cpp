#include "app/MoviePart.h"

#include <cstdlib>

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
  if (read.Frames.empty()) {
    read.Span = {0, 0, 1};
    return read;
  }
  const std::int64_t first = read.Frames.front(), last = read.Frames.back();
  const TFramePlace begin = view.Index[static_cast<std::size_t>(first - 1)];
  const std::int64_t end = last < view.FrameCount ? view.Index[static_cast<std::size_t>(last)].Offset : view.InputBytes;
  read.Span = {begin.Offset, end - begin.Offset, begin.Line};
  read.FirstFrame = first;
  read.SpanFrames = last - first + 1;
  return read;
}

}  // namespace vantrel
