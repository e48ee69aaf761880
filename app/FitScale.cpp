#include "app/FitScale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Error.h"
#include "render/AtomShading.h"
#include "render/ScenePainter.h"
#include "view/LoadSequence.h"

namespace vantrel {
namespace {

// Atoms projected at a time when every atom is checked, so the check needs
// little memory beside a store of millions.
constexpr std::size_t kChunkAtoms = std::size_t{1} << 16;

// Projects a set of atoms at a given scale through the painter's own steps and
// tells which discs leave the bordered drawing.
class TFitProbe {
 public:
  TFitProbe(const TScene& scene, TViewSize size, TDrawingSize drawing)
      : scene_(scene), size_(size), drawing_(drawing), side_(std::max(scene.AtomSize, 1)) {}

  // The atoms to project: count triples from coords, which must outlive the probe's use.
  void SetAtoms(const float* coords, std::size_t count) {
    scene_.Atoms = TAtomView{coords, nullptr, static_cast<std::int32_t>(count)};
  }

  // The zoom of this scale as the load works it out, and the positions as the
  // painter projects them. False when the load or the projection would fail:
  // a scale too large for the numbers is one that does not fit.
  bool Project(float scale) {
    TFloatSteps steps;
    FitZoom(zoom_, scene_.Bounds, size_, scale, steps);
    if (steps.Failed()) return false;
    scene_.ZoomFactor = zoom_.ZoomFactor;
    BuildViewMatrix(scene_, size_, projection_, steps);
    if (steps.Failed()) return false;
    ProjectAtoms(scene_.Atoms, projection_);
    return true;
  }

  // The first atom (from `from`) whose disc leaves the border, or the atoms' count.
  std::size_t FirstOutside(std::size_t from = 0) const {
    const std::int32_t* p = projection_.ProjectedCoords.data();
    const auto count = static_cast<std::size_t>(scene_.Atoms.Count);
    for (std::size_t i = from; i < count; ++i) {
      const std::int64_t offset = AtomBoxOffset(side_, DepthIndexOf(p[3 * i + 2]));
      const std::int64_t left = std::int64_t{p[3 * i]} - offset, top = std::int64_t{p[3 * i + 1]} - offset;
      if (left < 1 || top < 1 || left + side_ > drawing_.Width - 1 || top + side_ > drawing_.Height - 1) return i;
    }
    return count;
  }

  bool Fits(float scale) { return Project(scale) && FirstOutside() == static_cast<std::size_t>(scene_.Atoms.Count); }

  // Checks the scale against the load's scale-independent failures (no extent,
  // an extent beyond single precision), raising them as the load would.
  void RaiseLoadFailures() { FitZoom(zoom_, scene_.Bounds, size_, 1.0f); }

 private:
  TScene scene_;
  TZoomState zoom_;
  TProjection projection_;
  TViewSize size_;
  TDrawingSize drawing_;
  std::int32_t side_;
};

// The largest scale the search reaches at which every atom of the probe fits;
// 0 when none fits. Positive floats order as their bit patterns do.
float SearchScale(TFitProbe& probe) {
  float fits = 0, fails = 0;
  if (probe.Fits(1.0f)) {
    fits = 1.0f;
    for (;;) {
      if (fits >= std::numeric_limits<float>::max() / 2) {
        if (probe.Fits(std::numeric_limits<float>::max())) return std::numeric_limits<float>::max();
        fails = std::numeric_limits<float>::max();
        break;
      }
      if (!probe.Fits(2 * fits)) {
        fails = 2 * fits;
        break;
      }
      fits *= 2;
    }
  } else {
    fails = 1.0f;
    for (;;) {
      const float half = fails / 2;
      if (half == 0) return 0;
      if (probe.Fits(half)) {
        fits = half;
        break;
      }
      fails = half;
    }
  }
  std::uint32_t low = std::bit_cast<std::uint32_t>(fits), high = std::bit_cast<std::uint32_t>(fails);
  while (high - low > 1) {
    const std::uint32_t middle = low + (high - low) / 2;
    (probe.Fits(std::bit_cast<float>(middle)) ? low : high) = middle;
  }
  return std::bit_cast<float>(low);
}

// The atoms that can decide the fit. Before the floors, an atom's disc
// touches the border at a zoom of (room between its position and the border)
// / (its distance from the centre on the screen at zoom 1); its depth offset
// (0 to 7 pixels more) and the floors make that room a few pixels uncertain,
// which gives each atom a least and a greatest such zoom. An atom whose least
// zoom exceeds the smallest greatest zoom of all can never be the first to
// cross. (An atom at the centre crosses at no zoom or at every one.)
std::vector<std::size_t> Candidates(const TScene& scene, TViewSize size, TDrawingSize drawing) {
  TAffineMatrix centred;
  centred.Identity();
  const TBounds& b = scene.Bounds;
  centred.Translate(static_cast<float>(-(static_cast<double>(b.XMin) + b.XMax) / 2),
                    static_cast<float>(-(static_cast<double>(b.YMin) + b.YMax) / 2),
                    static_cast<float>(-(static_cast<double>(b.ZMin) + b.ZMax) / 2));
  centred.Compose(scene.ModelMatrix);
  const float* c = scene.Atoms.Coords;
  const auto count = static_cast<std::size_t>(std::max(scene.Atoms.Count, 0));

  const std::int32_t side = std::max(scene.AtomSize, 1);
  const double offsetLeast = static_cast<double>(AtomBoxOffset(side, 0)) - 1;
  const double offsetMost = static_cast<double>(AtomBoxOffset(side, kDepthLevels - 1)) + 1;
  const double cx = size.Width / 2.0, cy = size.Height / 2.0;
  const double right = static_cast<double>(drawing.Width) - 1 - side - cx;
  const double bottom = static_cast<double>(drawing.Height) - 1 - side - cy;
  constexpr double kNever = std::numeric_limits<double>::infinity();
  // The zoom at which a room shrinks to 0 over distance; an atom at the
  // centre has a room that does not shrink.
  const auto crossing = [](double room, double distance) {
    if (distance > 0) return room / distance;
    return room >= 0 ? kNever : -kNever;
  };
  // Two passes, the positions worked out twice: a store of millions needs no
  // second array.
  const auto range = [&](std::size_t i, double& least, double& most) {
    const auto row = [&](TAxis r) {
      return static_cast<double>(centred.At(r, 0)) * c[3 * i] + static_cast<double>(centred.At(r, 1)) * c[3 * i + 1] +
             static_cast<double>(centred.At(r, 2)) * c[3 * i + 2] + centred.At(r, 3);
    };
    const double x = row(TAxis::X), y = row(TAxis::Y);
    // Left and top rooms shrink with the offset, right and bottom ones grow.
    least = std::min({crossing(cx - 1 - offsetMost, -x), crossing(right + offsetLeast, x),
                      crossing(cy - 1 - offsetMost, y), crossing(bottom + offsetLeast, -y)});
    most = std::min({crossing(cx - 1 - offsetLeast, -x), crossing(right + offsetMost, x),
                     crossing(cy - 1 - offsetLeast, y), crossing(bottom + offsetMost, -y)});
  };
  double threshold = kNever, least = 0, most = 0;
  for (std::size_t i = 0; i < count; ++i) {
    range(i, least, most);
    threshold = std::min(threshold, most);
  }
  // An atom that crosses even at its greatest zoom below 0 fits at none:
  // its disc does not fit where the centre lies.
  if (threshold < 0) Fail(kNoScaleFitsMessage);
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < count; ++i) {
    range(i, least, most);
    if (least <= threshold) chosen.push_back(i);
  }
  return chosen;
}

}  // namespace

std::vector<std::size_t> FitCandidates(const TScene& scene, TViewSize size, TDrawingSize drawing) {
  return Candidates(scene, size, drawing);
}

float FitScale(const TViewer& viewer, TViewSize size, TDrawingSize drawing) {
  return FitScale(SceneOf(viewer), size, drawing);
}

float FitScale(const TScene& scene, TViewSize size, TDrawingSize drawing) {
  const auto count = static_cast<std::size_t>(std::max(scene.Atoms.Count, 0));
  const float* coords = scene.Atoms.Coords;
  TFitProbe candidates(scene, size, drawing), all(scene, size, drawing);
  candidates.RaiseLoadFailures();

  std::vector<std::size_t> chosen = Candidates(scene, size, drawing);
  std::vector<float> chosenCoords;
  for (;;) {
    chosenCoords.clear();
    for (const std::size_t i : chosen) chosenCoords.insert(chosenCoords.end(), coords + 3 * i, coords + 3 * i + 3);
    candidates.SetAtoms(chosenCoords.data(), chosen.size());
    const float scale = SearchScale(candidates);
    if (scale == 0) Fail(kNoScaleFitsMessage);

    // Every atom at that scale, a chunk at a time; those that cross the border
    // join the candidates and the search runs again.
    const std::size_t before = chosen.size();
    for (std::size_t start = 0; start < count; start += kChunkAtoms) {
      const std::size_t n = std::min(kChunkAtoms, count - start);
      all.SetAtoms(coords + 3 * start, n);
      if (!all.Project(scale)) Fail(kNoScaleFitsMessage);  // cannot be: the candidates projected
      for (std::size_t i = all.FirstOutside(); i < n; i = all.FirstOutside(i + 1)) chosen.push_back(start + i);
    }
    if (chosen.size() == before) return scale;
  }
}

}  // namespace vantrel
