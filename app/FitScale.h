#pragma once
// --fit: the Scale setting that fills the drawing.
//
// A disc fits when its box, as the painter places it (the atom's projected
// position less AtomBoxOffset for its depth index), lies within
// [1, W - 1) x [1, H - 1) of a W x H drawing: at least one white pixel
// between every disc and every edge. The scale is the largest single-precision
// value found at which every disc of every picture fits, the zoom worked out
// from it as the load does and the positions by the painter's own projection.
// The search narrows the float values between a scale that fits and one that
// does not, so the next larger value makes some disc cross the border; as the
// floors make fitting not quite monotonic, a larger scale that fits again may
// exist. Discs of AtomSize 0 or less count as one pixel.

#include <cstddef>
#include <vector>

#include "render/ScenePainter.h"
#include "view/Defaults.h"
#include "view/ViewerState.h"

namespace vantrel {

inline constexpr const char* kNoScaleFitsMessage = "No scale fits every atom inside the drawing";

// viewer holds the run after the read and the turns: every atom of every
// picture in viewer.Atoms (their Bounds the pictures' shared bounds),
// ModelMatrix and the settings. It is left as it was. Raises
// kNoScaleFitsMessage when no scale fits (the discs are larger than the
// drawing, or the molecule's centre lies outside it), and the load's errors
// of a molecule without extent.
float FitScale(const TViewer& viewer, TViewSize size, TDrawingSize drawing);
// The same for atoms that need not lie in a store: scene.Atoms every atom of
// every picture, scene.Bounds their shared bounds, with the model matrix and
// the atom size; its zoom is not read.
float FitScale(const TScene& scene, TViewSize size, TDrawingSize drawing);

// The atoms of scene.Atoms (their indices, in order) that can decide the fit,
// with scene.Bounds the bounds of every picture's atoms, which may be more
// than these: FitScale over the candidates of each part of a run, taken
// together, is FitScale over the whole run, so a run too large for memory can
// be fitted a part at a time. Raises kNoScaleFitsMessage where no scale can fit.
std::vector<std::size_t> FitCandidates(const TScene& scene, TViewSize size, TDrawingSize drawing);

}  // namespace vantrel
