#pragma once
// The steps between the atoms and a picture that vantrel-render and the
// Python module share, so both draw the same pixels: the picture's size
// checked, and the view that every picture of a run is drawn in.

#include <string>
#include <vector>

#include "app/RenderOptions.h"
#include "render/ScenePainter.h"
#include "view/Defaults.h"
#include "view/ViewerState.h"

namespace vantrel {

// Refuses a window of negative size ("Invalid image size"), and a drawing
// without pixels ("The picture has no pixels") or past 32 bits ("Invalid
// image size"), before any work, the error's place "window W x H" or
// "drawing W x H".
void CheckPictureSize(TViewSize size, TDrawingSize drawing);

// The turns, one after another as drag steps, on viewer.ModelMatrix.
void ApplyTurns(TViewer& viewer, const std::vector<TTurn>& turns);

// Sets up the view once the atoms are read: viewer.ModelMatrix as the load
// leaves it (ResetRotation), viewer.Atoms.Bounds the bounds of every picture's
// atoms, and atoms every one of them, in the store or not. The turns follow
// one another as drag steps; with fit, viewer.Settings.ScaleFactor becomes the
// largest scale that fits (FitScale); then the load's last steps follow
// (FitViewToAtoms). Raises the load's and FitScale's errors.
void SetUpView(TViewer& viewer, const TAtomView& atoms, const std::vector<TTurn>& turns, bool fit, TViewSize size,
               TDrawingSize drawing);

}  // namespace vantrel
