/*
 * Checks how a thread count is read from the environment, limited to what the process may use, and
 * applied when work runs. The variable and oneTBB's parallelism limit are both process-wide, so
 * each test that changes one undoes it before ending.
 */
#include "core/Parallel.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace vantrel {
namespace {

TEST(ThreadsFromEnvironment, TakesWholeNumbersFromOneTo1024) {
  ::unsetenv("VANTREL_THREADS");
  // Taken while the variable is unset, since the fallback depends on the machine; "1025", one past
  // the range, must give this same count.
  const int everyCore = ThreadsFromEnvironment();
  EXPECT_GE(everyCore, 1);
  const struct {
    const char* Text;
    int Expected;  // 0: every core
  } rows[] = {{"1", 1}, {"3", 3}, {"1024", 1024}, {"0", 0}, {"", 0}, {"1025", 0},
              {"-2", 0}, {"2x", 0}, {" 2", 0}, {"99999", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    ::setenv("VANTREL_THREADS", row.Text, 1);
    EXPECT_EQ(ThreadsFromEnvironment(), row.Expected == 0 ? everyCore : row.Expected);
  }
  ::unsetenv("VANTREL_THREADS");
}

TEST(Parallel, OneThreadRunsOnTheCallerAndMoreUseTheArena) {
  const TParallel one(1);
  EXPECT_TRUE(one.Sequential());
  std::thread::id ranOn;
  one.Run([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  const TParallel three(3);
  EXPECT_EQ(three.Threads(), 3);
  int concurrency = 0;
  // Atomic because loop bodies on several threads add to it at once.
  std::atomic<long> sum = 0;
  three.Run([&] {
    // Read inside Run, because it reports the arena of the calling thread.
    concurrency = tbb::this_task_arena::max_concurrency();
    tbb::parallel_for(0, 1000, [&](int i) { sum += i; });
  });
  EXPECT_EQ(concurrency, 3);
  EXPECT_EQ(sum.load(), 999 * 1000 / 2);
  EXPECT_EQ(TParallel(0).Threads(), 1);
}

// oneTBB lends no more threads than the cores the process may run on, or a
// global_control's limit, and warns on standard error when asked for more.
TEST(Parallel, AsksForNoMoreThreadsThanTheProcessMayUse) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int cores = CPU_COUNT(&set);
  EXPECT_EQ(TParallel(1024).Threads(), cores);
  EXPECT_EQ(TParallel(cores).Threads(), cores);
  {
    // The limit lasts as long as this object, so the check after the block expects the full count
    // again.
    const tbb::global_control two(tbb::global_control::max_allowed_parallelism, 2);
    EXPECT_EQ(TParallel(5).Threads(), 2);
    EXPECT_EQ(TParallel(1).Threads(), 1);
  }
  EXPECT_EQ(TParallel(1024).Threads(), cores);
}

}  // namespace
}  // namespace vantrel
