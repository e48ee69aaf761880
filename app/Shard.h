#pragma once
// --shard K/N: the K-th (from 0) of N nearly equal runs of a movie's frames,
// so that N jobs of a cluster's job array together draw one movie. The runs
// follow one another in frame order and differ in length by one at most;
// with more shards than frames some are empty.
//   10 frames, 3 shards -> [0, 4) [4, 7) [7, 10) of the frames' list
// --shard slurm takes K and N from the Slurm job array the process runs in.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct TShard {
  std::int64_t Index = 0;  // K
  std::int64_t Count = 1;  // N
  friend bool operator==(const TShard&, const TShard&) = default;
};

struct TShardChoice {
  bool FromSlurm = false;
  TShard Shard;  // without FromSlurm
};

// False, with problem set, unless text is "slurm" or K/N with 0 <= K < N.
bool ParseShard(std::string_view text, TShardChoice& choice, std::string& problem);

// The shard of the job array task from SLURM_ARRAY_TASK_ID, _MIN and _COUNT
// (and _STEP, which must be 1) as environment gives them (nullptr: not set). Raises TError saying which is
// missing or wrong outside a job array.
TShard SlurmShard(const std::function<const char*(const char*)>& environment);

// The shard's part of frames, in order.
std::vector<std::int64_t> ShardOf(const std::vector<std::int64_t>& frames, TShard shard);

}  // namespace vantrel
