#pragma once
// Everything one run of the program keeps, held once by the application
// object and lent to the windows.

#include <functional>

#include "core/Parallel.h"
#include "render/RasterSurface.h"
#include "ui/Dialogs.h"
#include "ui/FrameCounters.h"
#include "view/ImageExport.h"
#include "view/ViewInteraction.h"
#include "view/ViewerState.h"

namespace vantrel {

struct TAppState {
  TViewer Viewer;
  TInteractionState Interaction;
  TRasterSurface Surface;  // the viewer's drawing surface
  TParallel Parallel;      // the threads a redraw may use
  TImageExportState Export;
  TFrameCounters Counters;  // for benchmarks, when asked for
};

// The world outside the windows: dialogs, the error box, and ending the run.
struct TAppPorts {
  TOpenDialogPort& OpenDialog;
  TSaveDialogPort& SaveDialog;
  TMessageBoxPort& MessageBox;
  std::function<void()> Terminate;
};

}  // namespace vantrel
