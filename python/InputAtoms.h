#pragma once
// The atoms a call draws, taken from the caller's positions and names: their
// coordinates, colours and bounds, every value checked before the painter
// sees it.

#include <pybind11/pybind11.h>

#include <vector>

#include "core/Parallel.h"
#include "molecule/AtomColor.h"
#include "python/PictureRun.h"

namespace vantrel {

namespace py = pybind11;

// Atoms handed over from Python: every frame's coordinates in one buffer (the
// caller's own, not copied, when it is C-contiguous float32) and their colours,
// the buffers the call's (TDrawBuffers).
struct TInputAtoms {
  TFrameAtoms Frames;
  std::vector<py::object> Keep;  // the arrays whose memory is read
  std::vector<float>& Converted;
  std::vector<TAtomColor>& Colors;
  // Whether Frames.Coords is the caller's memory, whose values must still be
  // checked.
  bool Borrowed = false;
};

// The atoms' coordinates and colours, checked, and their bounds. names: one
// for all frames, or with perFrame a sequence of one per frame.
TInputAtoms TakeAtoms(py::handle positions, bool framesList, py::handle names, bool perFrame,
                      const TParallel& parallel, TDrawBuffers& buffers);

}  // namespace vantrel
