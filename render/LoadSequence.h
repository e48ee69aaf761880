#pragma once
// Turns viewer.Reader.XyzFileName into the molecule on show: resets the
// rotation, reads the atoms, fits the zoom to the viewer's outer size, prepares
// the shading and draws. Errors are raised as TError; the state each failing
// step leaves stays.

#include "render/DrawingSurface.h"
#include "render/ViewerState.h"

namespace vantrel {

// core/Parallel.h; declared only, so that windows built with Qt never see
// oneTBB's headers (Qt's "emit" macro breaks them).
class TParallel;

void LoadXyzFile(TViewer& viewer, TViewSize size, TDrawingSurface& surface, const TParallel& parallel);
// The same with the threads VANTREL_THREADS allows (every core by default).
void LoadXyzFile(TViewer& viewer, TViewSize size, TDrawingSurface& surface);

}  // namespace vantrel
