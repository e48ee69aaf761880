// vantrel._vantrel: the painter, the reader and the picture files for Python.
// The package's __init__.py gives the public functions their shape (ASE
// objects, frames, the Image type); everything here checks its own arguments,
// so no call from Python can crash the interpreter, whatever it passes.
//
// The GIL is released while a file is read and while pictures are drawn and
// saved; Python objects are only touched with it held.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/FileNamePattern.h"
#include "app/VideoFile.h"
#include "core/DecimalSeparator.h"
#include "core/Error.h"
#include "core/FloatChecks.h"
#include "core/Parallel.h"
#include "io/BitmapFile.h"
#include "io/PngFile.h"
#include "io/ReplacingFile.h"
#include "molecule/AtomStore.h"
#include "molecule/ExtendedXyz.h"
#include "molecule/NameColorCache.h"
#include "molecule/ReadNote.h"
#include "molecule/XyzReader.h"
#include "python/PictureRun.h"

namespace py = pybind11;

namespace vantrel {
namespace {

// ---------------------------------------------------------------- errors

// An exception of type raised with message; a note (the place, as
// vantrel-render's line before the message says it) when there is one.
[[noreturn]] void Raise(PyObject* type, const std::string& message, const std::string& note = "") {
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  if (!note.empty()) error.attr("add_note")(note);
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

// A TError of the painter, the settings or the sizes: the viewer's message as
// a ValueError (running out of memory as a MemoryError).
[[noreturn]] void RaiseViewerError(const TError& e, const std::string& where = "") {
  const std::string message = e.what();
  Raise(message == kOutOfMemoryMessage ? PyExc_MemoryError : PyExc_ValueError, WithFullStop(message), where);
}

// Runs body without the GIL; whatever it throws is thrown again with the GIL
// held, so it can become a Python exception. Running out of memory leaves the
// module's code here, as the error of kOutOfMemoryMessage.
template <class Body>
void WithoutGil(Body&& body) {
  std::exception_ptr failure;
  {
    py::gil_scoped_release release;
    try {
      body();
    } catch (const std::bad_alloc&) {
      failure = std::make_exception_ptr(TError(kOutOfMemoryMessage));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- arguments

std::string TypeName(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// A whole number, as operator.index takes it (no float, no string).
long long WholeNumber(py::handle value, const char* what) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    Raise(PyExc_TypeError, std::string(what) + " must be a whole number, not " + TypeName(value));
  }
  int overflow = 0;
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0) Raise(PyExc_ValueError, std::string(what) + " is too large: " + std::string(py::str(value)));
  return number;
}

std::int32_t Int32Of(py::handle value, const char* what) {
  const long long number = WholeNumber(value, what);
  if (number < INT32_MIN || number > INT32_MAX) {
    Raise(PyExc_ValueError, std::string(what) + " must lie in the 32-bit range, not " + std::to_string(number));
  }
  return static_cast<std::int32_t>(number);
}

// A real setting as the settings window stores it: rounded once to single
// precision, with the viewer's messages for what single precision cannot hold.
float SingleOf(py::handle value, const char* what) {
  if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()))) {
    Raise(PyExc_TypeError, std::string(what) + " must be a number, not " + TypeName(value));
  }
  const double number = PyFloat_AsDouble(value.ptr());
  if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  try {
    return ToSingle(number);
  } catch (const TError& e) {
    RaiseViewerError(e, what);
  }
}

// Two whole numbers, (width, height).
std::pair<long long, long long> PairOf(py::handle value, const char* what) {
  const std::string expected = std::string(what) + " must be (width, height), two whole numbers";
  if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
      PySequence_Size(value.ptr()) != 2) {
    PyErr_Clear();
    Raise(PyExc_ValueError, expected + ", not " + std::string(py::repr(value)));
  }
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
  return {WholeNumber(pair[0], what), WholeNumber(pair[1], what)};
}

TPictureOptions OptionsOf(py::handle size, py::handle drawing, py::handle atomSize, py::handle colors,
                          py::handle scale, bool fit, py::handle turns) {
  TPictureOptions options;
  // The settings window's order, so the first bad field is the one reported.
  options.AtomSize = Int32Of(atomSize, "atom_size");
  options.ShadeCount = Int32Of(colors, "colors");
  options.Fit = fit;
  if (!scale.is_none()) {
    if (fit) Raise(PyExc_ValueError, "fit chooses the scale: it cannot go with scale");
    options.ScaleFactor = SingleOf(scale, "scale");
  }
  const auto [width, height] = PairOf(size, "size");
  if (width < INT32_MIN || width > INT32_MAX || height < INT32_MIN || height > INT32_MAX) {
    Raise(PyExc_ValueError, "size must lie in the 32-bit range");
  }
  options.Size = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  if (!drawing.is_none()) {
    const auto [w, h] = PairOf(drawing, "drawing");
    options.Drawing = TDrawingSize{w, h};
  }
  for (const py::handle turn : py::iterable(py::reinterpret_borrow<py::iterable>(turns))) {
    const std::string expected = "each turn must be (x, y), two angles in degrees";
    if (!PySequence_Check(turn.ptr()) || PyUnicode_Check(turn.ptr()) || PySequence_Size(turn.ptr()) != 2) {
      PyErr_Clear();
      Raise(PyExc_ValueError, expected + ", not " + std::string(py::repr(turn)));
    }
    const py::sequence angles = py::reinterpret_borrow<py::sequence>(turn);
    options.Turns.push_back({SingleOf(angles[0], "turn"), SingleOf(angles[1], "turn")});
  }
  return options;
}

// ---------------------------------------------------------------- positions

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

py::array AsArray(py::handle object) {
  if (py::isinstance<py::array>(object)) return py::reinterpret_borrow<py::array>(object);
  return py::module_::import("numpy").attr("asarray")(object);
}

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d) {
    text += (d > 0 ? ", " : "") + std::to_string(array.shape(d));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string DtypeText(const py::array& array) { return py::str(array.dtype()); }

// The first index at or after `from` whose value single precision cannot
// hold as a finite number, or count.
std::size_t FirstNonFinite(const float* values, std::size_t count, std::size_t from = 0) {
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

// The viewer's message for a value that cannot be stored as a coordinate,
// naming the atom (and its frame, with frames).
[[noreturn]] void RaiseCoordinate(const TFrameAtoms& frames, std::size_t value, const char* message) {
  const auto atom = static_cast<std::int64_t>(value / 3);
  const auto next = std::upper_bound(frames.FrameStarts.begin(), frames.FrameStarts.end(), atom);
  const auto frame = static_cast<std::int64_t>(next - frames.FrameStarts.begin()) - 1;
  const std::int64_t inFrame = atom - frames.FrameStarts[static_cast<std::size_t>(frame)];
  std::string where = "atom " + std::to_string(inFrame) + ", coordinate " + "xyz"[value % 3];
  if (frames.FrameCount() > 1) where = "frame " + std::to_string(frame) + ", " + where;
  Raise(PyExc_ValueError, WithFullStop(message), where);
}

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

// positions: one (N, 3) array, one (F, N, 3) array of F frames, or (with
// framesList) a list of (N_k, 3) arrays, one per frame.
void TakePositions(py::handle positions, bool framesList, TInputAtoms& input) {
  std::vector<py::array> arrays;
  std::vector<std::int64_t>& starts = input.Frames.FrameStarts;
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

  // One C-contiguous float32 array is read where it lies.
  const py::array& first = arrays.front();
  if (arrays.size() == 1 && first.dtype().kind() == 'f' && first.itemsize() == 4 &&
      (first.flags() & py::array::c_style) != 0 && (first.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0) {
    input.Frames.Coords = static_cast<const float*>(first.data());
    input.Keep.push_back(first);
    input.Borrowed = true;
    return;
  }
  const auto total = static_cast<std::size_t>(starts.back());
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

// ---------------------------------------------------------------- names

// The bytes of a name as the file held them: a str's UTF-8 (read_xyz decodes
// undecodable bytes as surrogates, which go back to those bytes), or bytes.
std::string_view NameBytes(py::handle name, std::string& scratch, std::size_t index) {
  if (PyUnicode_Check(name.ptr())) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(name.ptr(), &size)) {
      return std::string_view(utf8, static_cast<std::size_t>(size));
    }
    PyErr_Clear();
    const py::object bytes =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(name.ptr(), "utf-8", "surrogateescape"));
    if (!bytes) throw py::error_already_set();
    scratch.assign(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    return scratch;
  }
  if (PyBytes_Check(name.ptr())) {
    return std::string_view(PyBytes_AS_STRING(name.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(name.ptr())));
  }
  Raise(PyExc_TypeError, "names must be strings, not " + TypeName(name) + " (name " + std::to_string(index) + ")");
}

// A name's bytes where reading them changes nothing in the object (an ASCII
// str, bytes), so a thread without the GIL may read them; false otherwise.
bool ReadyNameBytes(PyObject* name, std::string_view& bytes) {
  if (PyUnicode_Check(name) && PyUnicode_IS_COMPACT_ASCII(name)) {
    bytes = std::string_view(static_cast<const char*>(PyUnicode_DATA(name)),
                             static_cast<std::size_t>(PyUnicode_GET_LENGTH(name)));
    return true;
  }
  if (PyBytes_Check(name)) {
    bytes = std::string_view(PyBytes_AS_STRING(name), static_cast<std::size_t>(PyBytes_GET_SIZE(name)));
    return true;
  }
  return false;
}

// Colours of items [begin, end): a name object seen a moment ago (read_xyz
// hands out one object per distinct name, ASE's symbols repeat too) keeps its
// colour by address; colorOf(i, color) finds the others, false to give up.
template <class ColorOf>
bool ColorsByAddress(PyObject* const* items, std::size_t begin, std::size_t end, TAtomColor* colors,
                     ColorOf&& colorOf) {
  constexpr std::size_t kSlots = 16;  // a power of two
  std::array<PyObject*, kSlots> seen{};
  std::array<TAtomColor, kSlots> seenColors{};
  for (std::size_t i = begin; i < end; ++i) {
    PyObject* const name = items[i];
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(name) >> 4) & (kSlots - 1);
    if (seen[slot] != name) {
      if (!colorOf(i, seenColors[slot])) return false;
      seen[slot] = name;
    }
    colors[i] = seenColors[slot];
  }
  return true;
}

// Where one frame's colours come from: one name object per atom (Items), or
// one colour for every atom (Fill).
struct TFrameNames {
  PyObject* const* Items = nullptr;
  TAtomColor Fill = kUnmatchedColor;
};

// The names of count atoms: None (no element: every atom the colour of a name
// no rule matches), one str or bytes for every atom, or a sequence of count
// names, which keep holds while its items are read.
TFrameNames FrameNamesOf(py::handle names, std::size_t count, TNameColorCache& cache, std::vector<py::object>& keep) {
  TFrameNames frame;
  if (names.is_none()) return frame;
  if (PyUnicode_Check(names.ptr()) || PyBytes_Check(names.ptr())) {
    std::string scratch;
    frame.Fill = cache.ColorOf(NameBytes(names, scratch, 0));
    return frame;
  }
  if (!PySequence_Check(names.ptr())) {
    Raise(PyExc_TypeError, "names must be a sequence of strings, not " + TypeName(names));
  }
  py::object fast = py::reinterpret_steal<py::object>(PySequence_Fast(names.ptr(), "names must be a sequence"));
  if (!fast) throw py::error_already_set();
  const auto size = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(fast.ptr()));
  if (size != count) {
    Raise(PyExc_ValueError,
          "names must hold one name per atom: " + std::to_string(size) + " names for " + std::to_string(count) + " atoms");
  }
  frame.Items = PySequence_Fast_ITEMS(fast.ptr());
  keep.push_back(std::move(fast));
  return frame;
}

// Colours of one frame's atoms [begin, end) on the GIL's holder, which may
// read any str and raises the message for a name that is none.
void ColorsWithMessages(const TFrameNames& names, std::size_t begin, std::size_t end, TNameColorCache& cache,
                        TAtomColor* colors) {
  if (names.Items == nullptr) {
    std::fill(colors + begin, colors + end, names.Fill);
    return;
  }
  std::string scratch;
  ColorsByAddress(names.Items, begin, end, colors, [&](std::size_t i, TAtomColor& color) {
    color = cache.ColorOf(NameBytes(names.Items[i], scratch, i));
    return true;
  });
}

// Atoms a task takes, at most, in the pass over the input: 768 KiB of
// coordinates, which stay in its core's cache from the bounds to the checks.
constexpr std::int64_t kAtomsPerTask = std::int64_t{1} << 16;

// A task's run of atoms, within one frame, and what the pass found there.
struct TAtomRun {
  std::size_t Frame = 0;
  std::int64_t First = 0, Last = 0;  // [First, Last) of all the atoms
  bool Colored = false;              // else left to the GIL's holder
  bool Bounded = false;              // Bounds hold (not for atom 0 alone)
  TBounds Bounds;                    // atoms after atom 0, from the last down
  std::size_t BadValue = SIZE_MAX;   // the first of the caller's values that is not finite
};

// One pass over the atoms, in runs side by side: their colours from the
// names, the bounds of all, and a check of the caller's values (read where
// they lie, unchecked). The GIL stays with this thread, which waits: nothing
// can change the names or the values meanwhile. The workers read only names
// whose bytes are there to read (ASCII str, bytes); a run with any other name
// is coloured here afterwards, with its messages. Then a bad name raises,
// then a bad value.
void PassOverAtoms(TInputAtoms& input, const std::vector<TFrameNames>& names, TNameColorCache& cache,
                   const TParallel& parallel) {
  TFrameAtoms& frames = input.Frames;
  // As many runs of about kAtomsPerTask atoms as make every thread take the
  // same share, so none waits for a last straggler.
  const std::int64_t total = frames.FrameStarts.back();
  std::int64_t runCount = (total + kAtomsPerTask - 1) / kAtomsPerTask;
  const bool threads = !parallel.Sequential() && runCount >= 2;
  if (threads) runCount = (runCount + parallel.Threads() - 1) / parallel.Threads() * parallel.Threads();
  const std::int64_t runSize = std::max<std::int64_t>(1, (total + runCount - 1) / std::max<std::int64_t>(runCount, 1));
  std::vector<TAtomRun> runs;
  for (std::size_t k = 0; k < frames.FrameCount(); ++k) {
    for (std::int64_t first = frames.FrameStarts[k]; first < frames.FrameStarts[k + 1]; first += runSize) {
      TAtomRun& run = runs.emplace_back();
      run.Frame = k;
      run.First = first;
      run.Last = std::min(frames.FrameStarts[k + 1], first + runSize);
    }
  }
  const float* coords = frames.Coords;
  TAtomColor* colors = input.Colors.data();
  const auto take = [&](TAtomRun& run) {
    const std::int64_t from = std::max<std::int64_t>(run.First, 1);
    if (from < run.Last) {
      run.Bounds = BoundsFromTheTop(coords, from, run.Last);
      run.Bounded = true;
    }
    if (input.Borrowed) {
      const auto end = static_cast<std::size_t>(3 * run.Last);
      const std::size_t at = FirstNonFinite(coords, end, static_cast<std::size_t>(3 * run.First));
      if (at != end) run.BadValue = at;
    }
    const TFrameNames& frameNames = names[run.Frame];
    const auto frameFirst = static_cast<std::size_t>(frames.FrameStarts[run.Frame]);
    const auto begin = static_cast<std::size_t>(run.First) - frameFirst, end = static_cast<std::size_t>(run.Last) - frameFirst;
    if (!threads) {
      ColorsWithMessages(frameNames, begin, end, cache, colors + frameFirst);
      run.Colored = true;
    } else if (frameNames.Items == nullptr) {
      std::fill(colors + run.First, colors + run.Last, frameNames.Fill);
      run.Colored = true;
    } else {
      TNameColorCache runCache;
      run.Colored = ColorsByAddress(frameNames.Items, begin, end, colors + frameFirst,
                                    [&](std::size_t i, TAtomColor& color) {
                                      std::string_view bytes;
                                      if (!ReadyNameBytes(frameNames.Items[i], bytes)) return false;
                                      color = runCache.ColorOf(bytes);
                                      return true;
                                    });
    }
  };
  if (threads) {
    parallel.Run([&] { tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t r) { take(runs[r]); }); });
  } else {
    for (TAtomRun& run : runs) take(run);
  }
  for (const TAtomRun& run : runs) {
    if (run.Colored) continue;
    const auto frameFirst = static_cast<std::size_t>(frames.FrameStarts[run.Frame]);
    ColorsWithMessages(names[run.Frame], static_cast<std::size_t>(run.First) - frameFirst,
                       static_cast<std::size_t>(run.Last) - frameFirst, cache, colors + frameFirst);
  }
  for (const TAtomRun& run : runs) {
    if (run.BadValue == SIZE_MAX) continue;
    TFloatSteps steps;
    steps.Single(coords[run.BadValue]);
    if (steps.Failed()) RaiseCoordinate(frames, run.BadValue, steps.Message());
  }
  if (runs.empty()) return;
  TBounds& b = frames.Bounds;
  b = TBounds{coords[0], coords[0], coords[1], coords[1], coords[2], coords[2]};
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (run->Bounded) VisitBelow(b, run->Bounds);
  }
}

// The atoms' coordinates and colours, checked, and their bounds. names: one
// for all frames, or with perFrame a sequence of one per frame.
TInputAtoms TakeAtoms(py::handle positions, bool framesList, py::handle names, bool perFrame,
                      const TParallel& parallel, TDrawBuffers& buffers) {
  TInputAtoms input{TFrameAtoms{}, {}, buffers.Coords, buffers.Colors};
  TakePositions(positions, framesList, input);
  const TFrameAtoms& frames = input.Frames;
  input.Colors.resize(static_cast<std::size_t>(frames.FrameStarts.back()));
  input.Frames.Colors = input.Colors.data();
  py::sequence list;
  if (perFrame) {
    list = py::reinterpret_borrow<py::sequence>(names);
    if (list.size() != frames.FrameCount()) {
      Raise(PyExc_ValueError, "names must hold one list of names per frame: " + std::to_string(list.size()) +
                                  " for " + std::to_string(frames.FrameCount()) + " frames");
    }
  }
  TNameColorCache cache;
  std::vector<py::object> keep;
  std::vector<TFrameNames> frameNames;
  frameNames.reserve(frames.FrameCount());
  for (std::size_t k = 0; k < frames.FrameCount(); ++k) {
    const auto count = static_cast<std::size_t>(frames.FrameStarts[k + 1] - frames.FrameStarts[k]);
    const bool same = !perFrame && k > 0 && count == static_cast<std::size_t>(frames.FrameStarts[k] - frames.FrameStarts[k - 1]);
    if (same) {
      frameNames.push_back(frameNames.back());
      continue;
    }
    try {
      frameNames.push_back(
          FrameNamesOf(perFrame ? py::object(list[k]) : py::reinterpret_borrow<py::object>(names), count, cache, keep));
    } catch (py::error_already_set&) {
      // The frames before it come first: a bad name there is the error.
      for (std::size_t j = 0; j < k; ++j) {
        const auto first = static_cast<std::size_t>(frames.FrameStarts[j]);
        ColorsWithMessages(frameNames[j], 0, static_cast<std::size_t>(frames.FrameStarts[j + 1]) - first, cache,
                           input.Colors.data() + first);
      }
      throw;
    }
  }
  PassOverAtoms(input, frameNames, cache, parallel);
  return input;
}

// ---------------------------------------------------------------- drawing

// Draws every frame into an (F, H, W, 3) uint8 array.
py::array Draw(TBufferPool& pool, py::handle positions, bool framesList, py::handle names, bool namesPerFrame,
               py::handle size, py::handle drawing, py::handle atomSize, py::handle colors, py::handle scale, bool fit,
               py::handle turns) {
  const TPictureOptions options = OptionsOf(size, drawing, atomSize, colors, scale, fit, turns);
  const TBufferPool::TLease buffers(pool);
  const TParallel& parallel = (*buffers).ThreadsAsAsked();
  const TInputAtoms input = TakeAtoms(positions, framesList, names, namesPerFrame, parallel, *buffers);
  std::unique_ptr<TPictureRun> run;
  try {
    WithoutGil([&] { run = std::make_unique<TPictureRun>(input.Frames, options, parallel, *buffers); });
  } catch (const TError& e) {
    RaiseViewerError(e, e.Place().Where);
  }
  const auto frames = static_cast<py::ssize_t>(input.Frames.FrameCount());
  py::array_t<std::uint8_t> pictures({frames, py::ssize_t{run->Height()}, py::ssize_t{run->Width()}, py::ssize_t{3}});
  std::uint8_t* out = pictures.mutable_data();
  const std::size_t bytes = 3 * static_cast<std::size_t>(run->Width()) * static_cast<std::size_t>(run->Height());
  try {
    WithoutGil([&] {
      if (frames == 1) {
        run->Draw(0);
        run->TakePicture(out);
        return;
      }
      run->DrawAll(
          [&](std::size_t k, const TRasterSurface& surface, TDrawnFrame&) {
            PixelsToRgb(surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), out + k * bytes, parallel);
          },
          [](TDrawnFrame& frame) {
            if (frame.Error) std::rethrow_exception(frame.Error);
          });
    });
  } catch (const TError& e) {
    RaiseViewerError(e);
  }
  return pictures;
}

// ---------------------------------------------------------------- files

enum class TFileFormat { Png, Bmp };

bool EndsWithNoCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = text[text.size() - ending.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// A path as the file system takes it: os.fspath, str encoded as Python
// encodes file names.
std::string PathOf(py::handle path) {
  const py::object text = py::module_::import("os").attr("fsencode")(path);
  return std::string(py::bytes(text));
}

TFileFormat FormatOf(const std::string& path, py::handle format) {
  if (!format.is_none()) {
    const std::string name = py::str(format);
    if (name == "png") return TFileFormat::Png;
    if (name == "bmp") return TFileFormat::Bmp;
    Raise(PyExc_ValueError, "format must be 'png' or 'bmp', not " + std::string(py::repr(format)));
  }
  if (EndsWithNoCase(path, ".png")) return TFileFormat::Png;
  if (EndsWithNoCase(path, ".bmp")) return TFileFormat::Bmp;
  Raise(PyExc_ValueError, "the file name must end in .png or .bmp, or format must say which: " + path);
}

// vantrel-render's defaults: PNG at level 1, bitmaps of 32 bits a pixel.
void WritePicture(TByteSink& sink, const TPixel* pixels, std::int32_t width, std::int32_t height, TFileFormat format) {
  if (format == TFileFormat::Png) {
    WritePng(sink, pixels, width, height, TPngOptions{});
  } else {
    WriteBitmap(sink, pixels, width, height, 32);
  }
}

// A file that cannot be written: OSError with the viewer's message (which
// names the file where it is about the file).
[[noreturn]] void RaiseFileError(const TError& e, const std::string& path) {
  const std::string message = e.what();
  if (message.rfind("Cannot create file", 0) == 0 || message == kStreamWriteErrorMessage) {
    Raise(PyExc_OSError, WithFullStop(message), message == kStreamWriteErrorMessage ? path : "");
  }
  RaiseViewerError(e, path);
}

// An (H, W, 3) uint8 array, any strides, as the painter's pixels.
std::vector<TPixel> PixelsOf(py::handle image, std::int32_t& width, std::int32_t& height) {
  const py::array array = AsArray(image);
  if (array.ndim() != 3 || array.shape(2) != 3 || array.dtype().kind() != 'u' || array.itemsize() != 1) {
    Raise(PyExc_ValueError,
          "image must be an (H, W, 3) array of uint8, not " + ShapeText(array) + " " + DtypeText(array));
  }
  if (array.shape(0) > INT32_MAX || array.shape(1) > INT32_MAX) Raise(PyExc_ValueError, "Invalid image size.");
  height = static_cast<std::int32_t>(array.shape(0));
  width = static_cast<std::int32_t>(array.shape(1));
  std::vector<TPixel> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const auto* data = static_cast<const std::uint8_t*>(array.data());
  const py::ssize_t sy = array.strides(0), sx = array.strides(1), sc = array.strides(2);
  for (py::ssize_t y = 0; y < height; ++y) {
    for (py::ssize_t x = 0; x < width; ++x) {
      const std::uint8_t* p = data + y * sy + x * sx;
      pixels[static_cast<std::size_t>(y * width + x)] =
          0xFF000000u | (TPixel{p[0]} << 16) | (TPixel{p[sc]} << 8) | TPixel{p[2 * sc]};
    }
  }
  return pixels;
}

void Save(py::handle image, py::handle pathObject, py::handle formatObject) {
  const std::string path = PathOf(pathObject);
  const TFileFormat format = FormatOf(path, formatObject);
  std::int32_t width = 0, height = 0;
  const std::vector<TPixel> pixels = PixelsOf(image, width, height);
  try {
    WithoutGil([&] {
      // Refused before the file is touched.
      if (format == TFileFormat::Bmp) BitmapFileSize(width, height, 32);
      if (width < 1 || height < 1) Fail(kInvalidImageSizeMessage);
      TReplacingFile file(path);
      WritePicture(file, pixels.data(), width, height, format);
      file.Commit();
    });
  } catch (const TError& e) {
    RaiseFileError(e, path);
  }
}

py::bytes EncodePng(py::handle image) {
  std::int32_t width = 0, height = 0;
  const std::vector<TPixel> pixels = PixelsOf(image, width, height);
  TMemorySink sink;
  try {
    WithoutGil([&] { WritePng(sink, pixels.data(), width, height, TPngOptions{}); });
  } catch (const TError& e) {
    RaiseViewerError(e);
  }
  return py::bytes(reinterpret_cast<const char*>(sink.Bytes.data()), sink.Bytes.size());
}

// Every frame in order into a video through ffmpeg, as vantrel-render
// --all-frames writes one; nothing is left when it fails.
void WriteVideo(const TPictureRun& run, const std::string& path, TVideoFormat format, int fps, std::string& ffmpegLog) {
  At(path, [&] {
    const TVideoSize encoded = EncodedSize(format, run.Width(), run.Height());
    TVideoFile video(path, format, encoded, fps, [&](const std::string& log) { ffmpegLog = log; });
    run.DrawAll(
        [&](std::size_t, const TRasterSurface& surface, TDrawnFrame& frame) {
          PackRgbFrame(surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), encoded, frame.Rgb);
        },
        [&](TDrawnFrame& frame) {
          if (frame.Error) std::rethrow_exception(frame.Error);
          video.WriteFrame(frame.Rgb);
        });
    video.Finish();
  });
}

// Draws every frame into its own file, named by pattern (the frames before a
// failing one stay written), or into one video, as vantrel-render
// --all-frames does.
void WriteFrames(TBufferPool& pool, py::handle positions, bool framesList, py::handle names, bool namesPerFrame,
                 py::handle patternObject,
                 py::handle formatObject, py::handle fpsObject, py::handle size, py::handle drawing,
                 py::handle atomSize, py::handle colors, py::handle scale, bool fit, py::handle turns) {
  const std::string patternText = PathOf(patternObject);
  const std::optional<TVideoFormat> video = formatObject.is_none() ? VideoFormatOfName(patternText) : std::nullopt;
  const std::int32_t fps = Int32Of(fpsObject, "fps");
  if (fps < 1 || fps > 1000) {
    Raise(PyExc_ValueError, "fps must be a whole number of frames per second from 1 to 1000, not " + std::to_string(fps));
  }
  TFileNamePattern pattern;
  std::string problem;
  if (!video && !ParseFileNamePattern(patternText, pattern, problem)) {
    Raise(PyExc_ValueError, "path must end in .mp4, .mkv, .webm or .gif, or hold one frame number field such as "
                            "movie-%04d.png: " + problem);
  }
  const TFileFormat format = video ? TFileFormat::Png : FormatOf(pattern.Suffix, formatObject);
  const TPictureOptions options = OptionsOf(size, drawing, atomSize, colors, scale, fit, turns);
  const TBufferPool::TLease buffers(pool);
  const TParallel& parallel = (*buffers).ThreadsAsAsked();
  const TInputAtoms input = TakeAtoms(positions, framesList, names, namesPerFrame, parallel, *buffers);
  std::string ffmpegLog;
  try {
    WithoutGil([&] {
      TPictureRun run(input.Frames, options, parallel, *buffers);
      if (video) {
        WriteVideo(run, patternText, *video, fps, ffmpegLog);
        return;
      }
      // Encoded and synced side by side; the files take their names in
      // frame order and the folders are synced once, at the end.
      std::set<std::string> folders;
      run.DrawAll(
          [&](std::size_t k, const TRasterSurface& surface, TDrawnFrame& frame) {
            frame.Path = pattern.Format(k + 1);
            frame.File = std::make_unique<TReplacingFile>(frame.Path);
            WritePicture(*frame.File, surface.Pixels(), surface.SurfaceWidth(), surface.SurfaceHeight(), format);
            frame.File->Sync();
          },
          [&](TDrawnFrame& frame) {
            At(frame.Path, [&] {
              if (frame.Error) std::rethrow_exception(frame.Error);
              frame.File->Commit(false);
            });
            folders.insert(frame.File->Folder());
            frame.File.reset();
          });
      for (const std::string& folder : folders) At(folder, [&] { SyncFolder(folder); });
    });
  } catch (const TError& e) {
    if (std::string_view(e.what()).rfind("ffmpeg", 0) == 0) {
      // Its own messages, which it prints only when it fails, as a note.
      while (!ffmpegLog.empty() && ffmpegLog.back() == '\n') ffmpegLog.pop_back();
      Raise(PyExc_OSError, WithFullStop(e.what()), ffmpegLog);
    }
    RaiseFileError(e, e.Place().Where);
  }
}

// ---------------------------------------------------------------- reading

// The errno behind each of the reader's messages about the file itself.
int ErrnoOf(const std::string& message) {
  if (message == "File not found") return ENOENT;
  if (message == "File access denied") return EACCES;
  if (message == "Invalid filename") return ENOTDIR;
  if (message == "Too many open files") return EMFILE;
  if (message.rfind("I/O error ", 0) == 0) return std::atoi(message.c_str() + 10);
  return 0;
}

// A reader error: OSError (FileNotFoundError, PermissionError, ...) for the
// file, MemoryError, or ValueError for a line; filename and line (None where
// no line is to blame) as attributes, the place as a note.
[[noreturn]] void RaiseReadError(const TError& e, const std::string& path, std::int64_t line,
                                 py::handle pathObject, const std::string& note) {
  const std::string message = e.what();
  const py::object lineObject = line > 0 ? py::object(py::int_(line)) : py::none();
  const std::string place = path + (line > 0 ? ": line " + std::to_string(line) : "");
  py::object error;
  PyObject* type = nullptr;
  if (message == kOutOfMemoryMessage) {
    type = PyExc_MemoryError;
    error = py::reinterpret_borrow<py::object>(type)(message);
  } else if (const int number = ErrnoOf(message); number != 0) {
    type = PyExc_OSError;
    // OSError picks its subclass by the number: FileNotFoundError, ...
    error = py::reinterpret_borrow<py::object>(type)(number, WithFullStop(message), pathObject);
  } else {
    type = PyExc_ValueError;
    error = py::reinterpret_borrow<py::object>(type)(WithFullStop(message));
    error.attr("filename") = pathObject;
    error.attr("add_note")(place);
  }
  error.attr("line") = lineObject;
  if (!note.empty()) error.attr("add_note")(path + ": " + note);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// Names as str, one object per distinct name.
py::list NamesList(const TAtomNames& names, std::size_t first, std::size_t count) {
  py::list list(count);
  std::unordered_map<std::string_view, py::object> distinct;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = names[first + i];
    auto found = distinct.find(name);
    if (found == distinct.end()) {
      py::object text = py::reinterpret_steal<py::object>(
          PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "surrogateescape"));
      if (!text) throw py::error_already_set();
      found = distinct.emplace(name, std::move(text)).first;
    }
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), found->second.inc_ref().ptr());
  }
  return list;
}

// The reader's notes speak of vantrel-render's option; here it is a keyword:
//   "try --columns auto" -> "try columns='auto'"
std::string PythonNote(std::string note) {
  const std::string option = "--columns ";
  for (std::size_t at = note.find(option); at != std::string::npos; at = note.find(option, at)) {
    const std::size_t from = at + option.size();
    const std::size_t end = std::min(note.find(' ', from), note.size());
    const std::string value = note.substr(from, end - from);
    note.replace(at, end - at, "columns='" + value + "'");
  }
  return note;
}

// columns: None (the viewer's rule, four fields), "auto", "N,X,Y,Z" or four
// field numbers, as vantrel-render's --columns takes them.
TColumnChoice ColumnsOf(py::handle columns) {
  TColumnChoice choice;
  if (columns.is_none()) return choice;
  std::string text;
  if (PyUnicode_Check(columns.ptr())) {
    text = py::str(columns);
  } else if (PySequence_Check(columns.ptr()) && !PyBytes_Check(columns.ptr())) {
    const py::sequence fields = py::reinterpret_borrow<py::sequence>(columns);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      text += (i > 0 ? "," : "") + std::to_string(WholeNumber(fields[i], "columns"));
    }
  } else {
    Raise(PyExc_TypeError, "columns must be 'auto', 'N,X,Y,Z' or four field numbers, not " + TypeName(columns));
  }
  std::string problem;
  if (!ParseColumnChoice(text, choice, problem)) Raise(PyExc_ValueError, "columns: " + problem);
  return choice;
}

py::tuple ReadXyz(py::handle pathObject, py::handle frameObject, py::handle columns) {
  const std::string path = PathOf(pathObject);
  std::optional<long long> frame;
  if (!frameObject.is_none()) frame = WholeNumber(frameObject, "frame");

  TXyzReaderState reader;
  reader.Columns = ColumnsOf(columns);
  reader.XyzFileName = path;
  reader.RecordNames = true;
  reader.RecordFrames = frame.has_value();
  auto coords = std::make_unique<std::vector<float>>();
  std::int64_t first = 0, count = 0;
  std::int64_t frames = 0;
  {
    TAtomStore store;
    TNumberFormat format;
    format.Reload();  // the region's separator, as vantrel-render reads it
    try {
      WithoutGil([&] {
        const TParallel parallel;
        ReadXyzAtoms(reader, store, format.DecimalSeparator, parallel);
      });
    } catch (const TError& e) {
      RaiseReadError(e, path, e.Place().Line, pathObject, PythonNote(TitleLineNote(reader, e.Place().Line)));
    }
    count = store.AtomCount;
    // Nothing to draw: say what was passed over, as vantrel-render does.
    if (count == 0 && PyErr_WarnEx(PyExc_UserWarning, (path + ": " + PythonNote(NoAtomNote(reader))).c_str(), 1) != 0) {
      throw py::error_already_set();
    }
    if (frame) {
      frames = static_cast<std::int64_t>(reader.FrameStarts.size());
      const long long k = *frame < 0 ? *frame + frames : *frame;
      if (k < 0 || k >= frames) {
        Raise(PyExc_IndexError, "frame " + std::to_string(*frame) + " is out of range: the file has " +
                                    std::to_string(frames) + (frames == 1 ? " frame" : " frames"));
      }
      first = reader.FrameStarts[static_cast<std::size_t>(k)];
      const std::int64_t end = k + 1 < frames ? reader.FrameStarts[static_cast<std::size_t>(k + 1)] : count;
      count = end - first;
      coords->assign(store.AtomCoords.begin() + 3 * first, store.AtomCoords.begin() + 3 * (first + count));
    } else {
      // The whole store is handed over as it is: no copy.
      store.AtomCoords.resize(static_cast<std::size_t>(3 * count));
      *coords = std::move(store.AtomCoords);
    }
  }
  py::list names = NamesList(reader.Names, static_cast<std::size_t>(first), static_cast<std::size_t>(count));
  if (count == 0) return py::make_tuple(names, py::array_t<float>(std::vector<py::ssize_t>{0, 3}));
  float* data = coords->data();
  py::capsule owner(coords.release(), [](void* p) { delete static_cast<std::vector<float>*>(p); });
  py::array_t<float> positions({py::ssize_t{count}, py::ssize_t{3}}, data, owner);
  return py::make_tuple(names, positions);
}

}  // namespace
}  // namespace vantrel

PYBIND11_MODULE(_vantrel, m) {
  using namespace vantrel;
  m.doc() = "The reader, the painter and the picture files behind the vantrel package.";
  m.attr("__version__") = VANTREL_VERSION;
  m.def("read_xyz", &ReadXyz, py::arg("path"), py::arg("frame") = py::none(), py::arg("columns") = py::none());
  // The buffers calls lend each other, the module's to own.
  const auto pool = std::make_shared<TBufferPool>();
  m.def("draw",
        [pool](py::handle positions, bool framesList, py::handle names, bool namesPerFrame, py::handle size,
               py::handle drawing, py::handle atomSize, py::handle colors, py::handle scale, bool fit,
               py::handle turns) {
          return Draw(*pool, positions, framesList, names, namesPerFrame, size, drawing, atomSize, colors, scale, fit,
                      turns);
        },
        py::arg("positions"), py::arg("frames_list"), py::arg("names"), py::arg("names_per_frame"),
        py::arg("size"), py::arg("drawing"), py::arg("atom_size"), py::arg("colors"), py::arg("scale"),
        py::arg("fit"), py::arg("turn"));
  m.def("write_frames",
        [pool](py::handle positions, bool framesList, py::handle names, bool namesPerFrame, py::handle path,
               py::handle format, py::handle fps, py::handle size, py::handle drawing, py::handle atomSize,
               py::handle colors, py::handle scale, bool fit, py::handle turns) {
          WriteFrames(*pool, positions, framesList, names, namesPerFrame, path, format, fps, size, drawing, atomSize,
                      colors, scale, fit, turns);
        },
        py::arg("positions"), py::arg("frames_list"), py::arg("names"),
        py::arg("names_per_frame"), py::arg("path"), py::arg("format"), py::arg("fps"), py::arg("size"), py::arg("drawing"),
        py::arg("atom_size"), py::arg("colors"), py::arg("scale"), py::arg("fit"), py::arg("turn"));
  m.def("save", &Save, py::arg("image"), py::arg("path"), py::arg("format") = py::none());
  m.def("encode_png", &EncodePng, py::arg("image"));
}
