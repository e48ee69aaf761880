#include "python/PositionArrays.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/FloatChecks.h"
#include "molecule/AtomStore.h"
#include "python/Arguments.h"
#include "python/Exceptions.h"

namespace vantrel {
namespace {

// Converts values of type T, strided, into single precision, rounding once.
// Stops at the first value single precision cannot hold, its failure in steps,
// and returns its index; SIZE_MAX when every value converted.
template <class T>
std::size_t ConvertRows(const char* data, py::ssize_t rows, py::ssize_t rowStride, py::ssize_t columnStride,
                        float* out, TFloatSteps& steps) {
  for (py::ssize_t r = 0; r < rows; ++r) {
    for (py::ssize_t c = 0; c < 3; ++c) {
      T value;
      std::memcpy(&value, data + r * rowStride + c * columnStride, sizeof value);
      out[3 * r + c] = steps.Single(static_cast<long double>(value));
      if (steps.Failed()) return static_cast<std::size_t>(3 * r + c);
    }
  }
  return SIZE_MAX;
}

// Writes the (rows, 3) values of array's last two axes, from offsetBytes on,
// to out in single precision, as ConvertRows does.
std::size_t ConvertInto(const py::array& array, py::ssize_t offsetBytes, py::ssize_t rows, float* out,
                        TFloatSteps& steps) {
  const char* data = static_cast<const char*>(array.data()) + offsetBytes;
  const py::ssize_t rowStride = array.strides(array.ndim() - 2), columnStride = array.strides(array.ndim() - 1);
  const char kind = array.dtype().kind();
  const py::ssize_t size = array.itemsize();
  if (kind == 'f' && size == 4) return ConvertRows<float>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'f' && size == 8) return ConvertRows<double>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'f' && size == sizeof(long double)) {
    return ConvertRows<long double>(data, rows, rowStride, columnStride, out, steps);
  }
  if (kind == 'i' && size == 1) return ConvertRows<std::int8_t>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'i' && size == 2) return ConvertRows<std::int16_t>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'i' && size == 4) return ConvertRows<std::int32_t>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'i' && size == 8) return ConvertRows<std::int64_t>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'u' && size == 1) return ConvertRows<std::uint8_t>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'u' && size == 2) return ConvertRows<std::uint16_t>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'u' && size == 4) return ConvertRows<std::uint32_t>(data, rows, rowStride, columnStride, out, steps);
  if (kind == 'u' && size == 8) return ConvertRows<std::uint64_t>(data, rows, rowStride, columnStride, out, steps);
  return SIZE_MAX;
}

// An array of real numbers in the machine's byte order, in a form
// ConvertInto reads: half precision and foreign byte orders become float64
// (exactly), anything else that is not real numbers is refused.
py::array RealArray(py::array array, const std::string& what) {
  const char kind = array.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    Raise(PyExc_ValueError, what + " must hold real numbers (float32, float64 or integers), not " + DtypeText(array));
  }
  const bool native = array.dtype().attr("isnative").cast<bool>();
  const bool known = kind != 'f' || array.itemsize() == 4 || array.itemsize() == 8 ||
                     array.itemsize() == static_cast<py::ssize_t>(sizeof(long double));
  if (!native || !known) array = array.attr("astype")("float64");
  return array;
}

// The arrays positions holds, each checked for its shape and its numbers;
// starts gets the first atom of each frame and, last, the count of all.
std::vector<py::array> PositionArraysOf(py::handle positions, bool framesList, std::vector<std::int64_t>& starts) {
  std::vector<py::array> arrays;
  starts.assign(1, 0);
  const auto add = [&](std::int64_t atoms) {
    if (atoms > kMaxAtomCount - starts.back()) {
      Raise(PyExc_ValueError, "at most " + std::to_string(kMaxAtomCount) + " atoms can be drawn at once");
    }
    starts.push_back(starts.back() + atoms);
  };
  if (framesList) {
    const py::sequence list = py::reinterpret_borrow<py::sequence>(positions);
    for (std::size_t k = 0; k < list.size(); ++k) {
      const std::string what = "positions of frame " + std::to_string(k);
      const py::object item = list[k];
      py::array array = AsArray(item);
      if (array.ndim() != 2 || array.shape(1) != 3) {
        Raise(PyExc_ValueError, what + " must have the shape (N, 3), not " + ShapeText(array));
      }
      array = RealArray(array, what);
      add(array.shape(0));
      arrays.push_back(array);
    }
    if (arrays.empty()) Raise(PyExc_ValueError, "there are no frames to draw");
  } else {
    py::array array = AsArray(positions);
    if (!((array.ndim() == 2 || array.ndim() == 3) && array.shape(array.ndim() - 1) == 3)) {
      Raise(PyExc_ValueError, "positions must have the shape (N, 3), or (F, N, 3) for F frames, not " +
                                  ShapeText(array) + " " + DtypeText(array));
    }
    array = RealArray(array, "positions");
    if (array.ndim() == 3) {
      if (array.shape(0) == 0) Raise(PyExc_ValueError, "there are no frames to draw");
      for (py::ssize_t k = 0; k < array.shape(0); ++k) add(array.shape(1));
    } else {
      add(array.shape(0));
    }
    arrays.push_back(array);
  }
  return arrays;
}

// Every frame's coordinates from arrays into input's own buffer, rounded
// once; the first value single precision cannot hold raises, naming its atom.
void ConvertPositions(const std::vector<py::array>& arrays, TInputAtoms& input) {
  const auto total = static_cast<std::size_t>(input.Frames.FrameStarts.back());
  input.Converted.resize(3 * total);
  std::size_t at = 0;
  TFloatSteps steps;
  const auto convert = [&](const py::array& array, py::ssize_t offsetBytes, py::ssize_t rows) {
    const std::size_t failed = ConvertInto(array, offsetBytes, rows, input.Converted.data() + 3 * at, steps);
    if (steps.Failed()) RaiseCoordinate(input.Frames, 3 * at + failed, steps.Message());
    at += static_cast<std::size_t>(rows);
  };
  for (const py::array& array : arrays) {
    if (array.ndim() == 3) {
      for (py::ssize_t k = 0; k < array.shape(0); ++k) convert(array, k * array.strides(0), array.shape(1));
    } else {
      convert(array, 0, array.shape(0));
    }
  }
  input.Frames.Coords = input.Converted.data();
}

}  // namespace

void TakePositions(py::handle positions, bool framesList, TInputAtoms& input) {
  const std::vector<py::array> arrays = PositionArraysOf(positions, framesList, input.Frames.FrameStarts);
  // One C-contiguous float32 array is read where it lies.
  const py::array& first = arrays.front();
  if (arrays.size() == 1 && first.dtype().kind() == 'f' && first.itemsize() == 4 &&
      (first.flags() & py::array::c_style) != 0 && (first.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0) {
    input.Frames.Coords = static_cast<const float*>(first.data());
    input.Keep.push_back(first);
    input.Borrowed = true;
    return;
  }
  ConvertPositions(arrays, input);
}

std::size_t FirstNonFinite(const float* values, std::size_t count, std::size_t from) {
  // Blocks with no such value are passed over with a test the compiler widens.
  constexpr std::size_t kBlock = 1024;
  for (std::size_t begin = from; begin < count; begin += kBlock) {
    const std::size_t end = std::min(count, begin + kBlock);
    std::uint32_t any = 0;  // not bool, which the compiler does not widen
    for (std::size_t i = begin; i < end; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, values + i, sizeof bits);
      any |= (bits & 0x7F800000u) == 0x7F800000u ? 1u : 0u;
    }
    if (any != 0) {
      for (std::size_t i = begin; i < end; ++i) {
        if (!std::isfinite(values[i])) return i;
      }
    }
  }
  return count;
}

void RaiseCoordinate(const TFrameAtoms& frames, std::size_t value, const char* message) {
  const auto atom = static_cast<std::int64_t>(value / 3);
  const auto next = std::upper_bound(frames.FrameStarts.begin(), frames.FrameStarts.end(), atom);
  const auto frame = static_cast<std::int64_t>(next - frames.FrameStarts.begin()) - 1;
  const std::int64_t inFrame = atom - frames.FrameStarts[static_cast<std::size_t>(frame)];
  std::string where = "atom " + std::to_string(inFrame) + ", coordinate " + "xyz"[value % 3];
  if (frames.FrameCount() > 1) where = "frame " + std::to_string(frame) + ", " + where;
  Raise(PyExc_ValueError, WithFullStop(message), where);
}

}  // namespace vantrel
