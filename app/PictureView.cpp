/*
 * Checks the sizes a picture is asked for, and brings a loaded viewer to the state it is drawn in.
 * SetUpView depends on its order: the fit measures the scene as already turned, and the load's
 * last step then works with the final scale.
 */
#include "app/PictureView.h"

#include <cstdint>

#include "app/FitScale.h"
#include "core/Error.h"
#include "io/BitmapFile.h"
#include "view/LoadSequence.h"
#include "view/ViewInteraction.h"

namespace vantrel {

void CheckPictureSize(TViewSize size, TDrawingSize drawing) {
  // A window of negative size cannot be, whatever drawing it is given.
  if (size.Width < 0 || size.Height < 0) {
    Fail(kInvalidImageSizeMessage, {"window " + std::to_string(size.Width) + " x " + std::to_string(size.Height)});
  }
  const auto fail = [&](const char* message) {
    Fail(message, {"drawing " + std::to_string(drawing.Width) + " x " + std::to_string(drawing.Height)});
  };
  if (drawing.Width < 0 || drawing.Height < 0) fail(kInvalidImageSizeMessage);
  if (drawing.Width == 0 || drawing.Height == 0) fail("The picture has no pixels");
  // The drawing's size is narrowed to 32 bits later, so 2147483647 passes and 2147483648 must stop
  // here.
  if (drawing.Width > INT32_MAX || drawing.Height > INT32_MAX) fail(kInvalidImageSizeMessage);
}

void ApplyTurns(TViewer& viewer, const std::vector<TTurn>& turns) {
  for (const TTurn& turn : turns) TurnModel(viewer.ModelMatrix, viewer.DragMatrix, turn.X, turn.Y);
}

void SetUpView(TViewer& viewer, const TAtomView& atoms, const std::vector<TTurn>& turns, bool fit, TViewSize size,
               TDrawingSize drawing) {
  ApplyTurns(viewer, turns);
  if (fit) {
    TScene scene = SceneOf(viewer);
    // The store may hold fewer atoms than the fit has to cover, so the caller's view replaces the
    // scene's.
    scene.Atoms = atoms;
    viewer.Settings.ScaleFactor = FitScale(scene, size, drawing);
  }
  FitViewToAtoms(viewer, size);
}

}  // namespace vantrel
