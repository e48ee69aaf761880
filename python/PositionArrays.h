#pragma once
// The caller's positions (NumPy arrays, or what numpy.asarray makes an
// array of: ASE's positions, lists) as single-precision coordinates. One
// C-contiguous float32 array is read where it lies; any other array of real
// numbers, of any strides and byte order, is converted, rounding once.

#include <pybind11/pybind11.h>

#include <cstddef>

#include "python/InputAtoms.h"
#include "python/PictureRun.h"

namespace vantrel {

namespace py = pybind11;

// positions: one (N, 3) array, one (F, N, 3) array of F frames, or (with
// framesList) a list of (N_k, 3) arrays, one per frame. Sets input's
// coordinates and frame starts; a borrowed array's values are left to be
// checked (FirstNonFinite), a converted one's are checked here.
void TakePositions(py::handle positions, bool framesList, TInputAtoms& input);

// The first index at or after `from` whose value single precision cannot
// hold as a finite number, or count.
std::size_t FirstNonFinite(const float* values, std::size_t count, std::size_t from = 0);

// The viewer's message for a value that cannot be stored as a coordinate,
// naming the atom (and its frame, with frames).
[[noreturn]] void RaiseCoordinate(const TFrameAtoms& frames, std::size_t value, const char* message);

}  // namespace vantrel
