#pragma once
// The threads a piece of work may use, held as one object that the program
// creates and lends to the reader and the painter, so a test can run the same
// work at 1, 2, 3 or every thread side by side. With one thread nothing is
// handed to a worker: the work runs on the calling thread, on its sequential
// path.

#include <tbb/task_arena.h>

#include <utility>

namespace vantrel {

// VANTREL_THREADS when it is a whole number from 1 to 1024; otherwise (unset,
// empty, 0, anything else) every core the process may run on.
int ThreadsFromEnvironment();

class TParallel {
 public:
  // threads below 1 count as 1; above what oneTBB lends the process (its
  // cores, unless a tbb::global_control limits it) as that many.
  explicit TParallel(int threads);
  TParallel() : TParallel(ThreadsFromEnvironment()) {}

  TParallel(const TParallel&) = delete;
  TParallel& operator=(const TParallel&) = delete;

  int Threads() const { return threads_; }
  bool Sequential() const { return threads_ == 1; }

  // Runs body in this object's task arena, where tbb::parallel_for uses at
  // most Threads() threads; with one thread, directly on the calling thread.
  template <class F>
  void Run(F&& body) const {
    if (Sequential()) {
      std::forward<F>(body)();
    } else {
      arena_.execute(std::forward<F>(body));
    }
  }

 private:
  int threads_;
  mutable tbb::task_arena arena_;
};

}  // namespace vantrel
