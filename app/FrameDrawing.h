#pragma once
// The frames of one run drawn side by side and handed on in frame order:
// vantrel-render's --all-frames, its videos, and the Python module's movies
// and frames all draw through this.

#include <tbb/parallel_pipeline.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Parallel.h"
#include "io/ReplacingFile.h"
#include "render/RasterSurface.h"
#include "render/ScenePainter.h"
#include "view/Defaults.h"
#include "view/ViewerState.h"

namespace vantrel {

// What one frame needs while it is drawn and written: its own projection,
// shading and surface.
struct TFrameWorker {
  TProjection Projection;
  TShadeState Shade;
  TRasterSurface Surface;
  bool Fresh = true;  // Surface as made: white, nothing drawn on it yet
};

// Workers lent to frames, one frame at a time each. A frame keeps its worker
// from the first pixel to the last byte written, whichever threads run its
// pieces. Workers kept per thread would not do: a thread waiting inside one
// frame's parallel loop may take up another frame's task and be handed the
// worker its waiting frame is still using.
class TFrameWorkerPool {
 public:
  TFrameWorkerPool(const TShadeState& shade, std::int32_t width, std::int32_t height)
      : shade_(shade), width_(width), height_(height) {}

  class TLease {
   public:
    explicit TLease(TFrameWorkerPool& pool) : pool_(pool), worker_(pool.Take()) {}
    ~TLease() { pool_.Give(std::move(worker_)); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    TFrameWorker& operator*() const { return *worker_; }

   private:
    TFrameWorkerPool& pool_;
    std::unique_ptr<TFrameWorker> worker_;
  };

 private:
  std::unique_ptr<TFrameWorker> Take() {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<TFrameWorker> worker = std::move(idle_.back());
        idle_.pop_back();
        return worker;
      }
      // Room to give every worker back, so Give never allocates.
      idle_.reserve(++created_);
    }
    return std::make_unique<TFrameWorker>(TFrameWorker{TProjection{}, shade_, TRasterSurface(width_, height_), true});
  }
  void Give(std::unique_ptr<TFrameWorker> worker) noexcept {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(worker));
  }

  const TShadeState& shade_;
  std::int32_t width_, height_;
  std::mutex mutex_;
  std::size_t created_ = 0;
  std::vector<std::unique_ptr<TFrameWorker>> idle_;
};

// A frame drawn and encoded, which waits to be handed on in frame order: its
// own file, or a video's packed pixels.
struct TDrawnFrame {
  std::string Path;
  std::unique_ptr<TReplacingFile> File;
  std::vector<std::uint8_t> Rgb;
  std::exception_ptr Error;
};

// Draws frames 0 .. count - 1 and hands each on. Every frame shares the
// run's view, scene (its Bounds those of all frames), and shade, as the load
// left it; frameAtoms(k) gives frame k's atoms. Each surface is filled with
// background first. Frames are drawn and encoded in parallel, each by
// encode(k, surface, frame); deliver(frame) takes them one after the other in
// frame order, so when a frame fails the frames before it are all delivered.
// A frame's failure is left in its Error for deliver.
// The frames' workers come from workers, whose surfaces are drawing's size.
template <typename FrameAtoms, typename Encode, typename Deliver>
void DrawFrames(const TParallel& parallel, TFrameWorkerPool& workers, const TScene& scene, std::size_t count,
                FrameAtoms&& frameAtoms, TPixel background, TViewSize size, TDrawingSize drawing, Encode&& encode,
                Deliver&& deliver) {
  const auto width = static_cast<std::int32_t>(drawing.Width), height = static_cast<std::int32_t>(drawing.Height);
  const auto draw = [&](std::size_t k) {
    TDrawnFrame frame;
    try {
      const TFrameWorkerPool::TLease lease(workers);
      TFrameWorker& worker = *lease;
      TScene frameScene = scene;
      frameScene.Atoms = frameAtoms(k);
      if (background == kWhitePixel) {
        if (!worker.Fresh) worker.Surface.Clear();
      } else {
        std::fill_n(worker.Surface.Pixels(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                    background);
      }
      worker.Fresh = false;
      RenderScene(frameScene, size, worker.Projection, worker.Shade, TSceneTarget::FrontToBack(worker.Surface, parallel));
      encode(k, worker.Surface, frame);
    } catch (...) {
      frame.File.reset();
      frame.Error = std::current_exception();
    }
    return frame;
  };

  if (parallel.Sequential()) {
    for (std::size_t k = 0; k < count; ++k) {
      TDrawnFrame frame = draw(k);
      deliver(frame);
    }
    return;
  }
  // A few frames per thread in flight: enough to keep every thread busy
  // while one frame waits for its turn, few enough to hold little memory.
  // A failed delivery stops the frames at the source instead of throwing
  // through the pipeline, which would drop the frames in flight undestroyed.
  const auto tokens = static_cast<std::size_t>(2 * parallel.Threads());
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  parallel.Run([&] {
    std::size_t next = 0;
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                            [&](tbb::flow_control& control) {
                                              if (next == count || failed.load()) control.stop();
                                              return next++;
                                            }) &
            tbb::make_filter<std::size_t, std::shared_ptr<TDrawnFrame>>(
                tbb::filter_mode::parallel, [&](std::size_t k) { return std::make_shared<TDrawnFrame>(draw(k)); }) &
            tbb::make_filter<std::shared_ptr<TDrawnFrame>, void>(
                tbb::filter_mode::serial_in_order, [&](const std::shared_ptr<TDrawnFrame>& frame) {
                  if (failed.load()) return;
                  try {
                    deliver(*frame);
                  } catch (...) {
                    failure = std::current_exception();
                    failed.store(true);
                  }
                }));
  });
  if (failure) std::rethrow_exception(failure);
}

// The same with workers of its own, let go at the end.
template <typename FrameAtoms, typename Encode, typename Deliver>
void DrawFrames(const TParallel& parallel, const TScene& scene, const TShadeState& shade, std::size_t count,
                FrameAtoms&& frameAtoms, TPixel background, TViewSize size, TDrawingSize drawing, Encode&& encode,
                Deliver&& deliver) {
  TFrameWorkerPool workers(shade, static_cast<std::int32_t>(drawing.Width), static_cast<std::int32_t>(drawing.Height));
  DrawFrames(parallel, workers, scene, count, std::forward<FrameAtoms>(frameAtoms), background, size, drawing,
             std::forward<Encode>(encode), std::forward<Deliver>(deliver));
}

}  // namespace vantrel
