#pragma once
// A fresh viewer for each fuzz input. The store's first allocation is large
// and the disc template costly under the sanitizers, so both are kept from run
// to run; everything else starts afresh.

#include <utility>

#include "render/AtomShading.h"
#include "view/ViewerState.h"

namespace vantrel {

inline void ResetViewerKeepingStore(TViewer& viewer) {
  static const TShadeState kTemplate = [] {
    TShadeState shade;
    BuildDiscTemplate(shade);
    return shade;
  }();
  TAtomStore kept = std::move(viewer.Atoms);
  kept.AtomCount = 0;
  kept.Bounds = {};
  viewer = TViewer{};
  viewer.Atoms = std::move(kept);
  viewer.Shade = kTemplate;
}

}  // namespace vantrel
