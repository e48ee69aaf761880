#pragma once
// Work cut into numbered pieces, run either on the calling thread in order or
// by the threads of a TParallel's arena. Without a TParallel, or with one of
// a single thread, nothing leaves the calling thread.

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/Parallel.h"

namespace vantrel {

inline bool UsesThreads(const TParallel* parallel) { return parallel != nullptr && !parallel->Sequential(); }

// body(i) for every i in [0, pieces), on the calling thread in order or on
// up to Threads() threads, each taking the next piece not yet taken: pieces
// listed from the largest down (order, when given, lists them) then finish
// together. Inside a parallel loop of the same arena (frames drawn side by
// side) the pieces join that loop's threads, so nothing runs beyond the
// arena's limit.
template <class Body>
void ForEachPiece(const TParallel* parallel, std::size_t pieces, const Body& body,
                  const std::uint32_t* order = nullptr) {
  const auto piece = [&](std::size_t k) { return order != nullptr ? static_cast<std::size_t>(order[k]) : k; };
  if (!UsesThreads(parallel) || pieces <= 1) {
    for (std::size_t k = 0; k < pieces; ++k) body(piece(k));
    return;
  }
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) body(piece(k));
  };
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(parallel->Threads()), pieces);
  parallel->Run([&] {
    tbb::parallel_for(std::size_t{0}, workers, [&](std::size_t) { work(); }, tbb::simple_partitioner());
  });
}

// Piece i of n items cut into `pieces` nearly equal runs, [First, Last); n
// below 2^40 and pieces below 2^20, so the products fit.
struct TPiece {
  std::size_t First, Last;
};
inline TPiece PieceOf(std::size_t n, std::size_t pieces, std::size_t i) {
  return {n * i / pieces, n * (i + 1) / pieces};
}

}  // namespace vantrel
