/*
 * Turns the text of --shard into a shard's index and count, and cuts a list of frames into that
 * shard's unbroken part. ParseShard only notes that Slurm was chosen; SlurmShard works out the
 * numbers from the environment. Both refuse a count below 1 or an index outside it, and ShardOf
 * depends on that, as it divides by the count without a check.
 */
#include "app/Shard.h"

#include <algorithm>
#include <charconv>

#include "core/Error.h"

namespace vantrel {
namespace {

// Fifteen digits at most keep the value below 10^15, so from_chars cannot overflow and its result
// needs no look. Signs, spaces and empty texts are refused.
bool ParseWhole(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

}  // namespace

bool ParseShard(std::string_view text, TShardChoice& choice, std::string& problem) {
  if (text == "slurm") {
    choice = {true, {}};
    return true;
  }
  const std::size_t slash = text.find('/');
  TShard shard;
  // Only the first slash splits: 1/2/3 leaves 2/3 as the count, which the digit check refuses.
  if (slash == std::string_view::npos || !ParseWhole(text.substr(0, slash), shard.Index) ||
      !ParseWhole(text.substr(slash + 1), shard.Count) || shard.Count < 1 || shard.Index >= shard.Count) {
    problem = "option '--shard' takes K/N, shard K from 0 of N shards (0 <= K < N), or 'slurm', not '" +
              std::string(text) + "'";
    return false;
  }
  choice = {false, shard};
  return true;
}

TShard SlurmShard(const std::function<const char*(const char*)>& environment) {
  const auto number = [&](const char* name) {
    const char* text = environment(name);
    if (text == nullptr) {
      Fail(std::string("--shard slurm runs in a Slurm job array (sbatch --array), but ") + name + " is not set");
    }
    std::int64_t value = 0;
    if (!ParseWhole(text, value)) Fail(std::string(name) + " is not a task number: '" + text + "'");
    return value;
  };
  const std::int64_t id = number("SLURM_ARRAY_TASK_ID");
  const std::int64_t min = number("SLURM_ARRAY_TASK_MIN");
  const std::int64_t count = number("SLURM_ARRAY_TASK_COUNT");
  // The tasks are numbered MIN, MIN + 1, ...; a stepped or sparse array
  // (--array=0-9:2, 1,5,7) has ids that do not say where a task stands.
  const char* step = environment("SLURM_ARRAY_TASK_STEP");
  if (count < 1 || id < min || id - min >= count || (step != nullptr && std::string_view(step) != "1")) {
    Fail("The job array's tasks must be numbered one after another: task " + std::to_string(id) + " of " +
         std::to_string(count) + " from " + std::to_string(min) + " is not");
  }
  // Task 7 of 3 tasks numbered from 5 is shard 2 of 3.
  return {id - min, count};
}

std::vector<std::int64_t> ShardOf(const std::vector<std::int64_t>& frames, TShard shard) {
  // The first size % N shards take one frame more.
  const auto size = static_cast<std::int64_t>(frames.size());
  const std::int64_t least = size / shard.Count, more = size % shard.Count;
  // Each earlier shard took least frames, and the first more of them one extra. With 10 frames and
  // 3 shards, least is 3 and more is 1, so shard 1 begins at 3 + 1 = 4 and ends at 7.
  const auto begin = static_cast<std::size_t>(shard.Index * least + std::min(shard.Index, more));
  const auto end = begin + static_cast<std::size_t>(least + (shard.Index < more ? 1 : 0));
  return {frames.begin() + static_cast<std::ptrdiff_t>(begin), frames.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace vantrel
