#pragma once
// Turns viewer.Reader.XyzFileName into the molecule on show: resets the
// rotation, reads the atoms, fits the zoom to the viewer's outer size, prepares
// the shading and draws. Errors are raised as TError; the state each failing
// step leaves stays.

#include "render/ScenePainter.h"
#include "render/ViewerState.h"

namespace vantrel {

void LoadXyzFile(TViewer& viewer, TViewSize size, TSceneTarget target);

}  // namespace vantrel
