/*
 * Turns Python arguments into the C++ values a picture needs and stops with a Python exception at
 * the first one that does not fit. WholeNumber does the integer work, which Int32Of narrows and
 * PairOf asks for twice; SingleOf handles real numbers, and OptionsOf combines them to fill one
 * TPictureOptions. The text passed as what names the argument in the messages. The code calls
 * Python throughout, so the GIL must be held.
 */
#include "python/Arguments.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/Error.h"
#include "core/FloatChecks.h"
#include "python/Exceptions.h"

namespace vantrel {
namespace {

// Two whole numbers, (width, height).
std::pair<long long, long long> PairOf(py::handle value, const char* what) {
  const std::string expected = std::string(what) + " must be (width, height), two whole numbers";
  // A two-letter str or bytes also has length 2, so both are ruled out by type. PySequence_Size
  // gives -1 when it fails, which counts as a wrong length.
  if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
      PySequence_Size(value.ptr()) != 2) {
    // A failed size call leaves its own Python error set, which must go before repr runs.
    PyErr_Clear();
    Raise(PyExc_ValueError, expected + ", not " + std::string(py::repr(value)));
  }
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
  return {WholeNumber(pair[0], what), WholeNumber(pair[1], what)};
}

}  // namespace

std::string TypeName(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

long long WholeNumber(py::handle value, const char* what) {
  // bool is a subclass of int, so True would otherwise pass as 1.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    Raise(PyExc_TypeError, std::string(what) + " must be a whole number, not " + TypeName(value));
  }
  int overflow = 0;
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  // A number beyond 64 bits, such as 2**63, returns -1 with overflow set and no Python error, so
  // overflow tells it from a real -1.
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

float SingleOf(py::handle value, const char* what) {
  if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()))) {
    Raise(PyExc_TypeError, std::string(what) + " must be a number, not " + TypeName(value));
  }
  const double number = PyFloat_AsDouble(value.ptr());
  // -1.0 is a valid value as well as the failure result, so only a pending error means failure, as
  // for an int too large for a double.
  if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  try {
    return ToSingle(number);
  } catch (const TError& e) {
    RaiseViewerError(e, what);
  }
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
  // PairOf's numbers are 64 bits wide, so without this test the casts below would change
  // 2147483648. Zero and negative sizes pass here.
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

std::string PathOf(py::handle path) {
  const py::object text = py::module_::import("os").attr("fsencode")(path);
  return std::string(py::bytes(text));
}

py::array AsArray(py::handle object) {
  if (py::isinstance<py::array>(object)) return py::reinterpret_borrow<py::array>(object);
  return py::module_::import("numpy").attr("asarray")(object);
}

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d) {
    text += (d > 0 ? ", " : "") + std::to_string(array.shape(d));
  }
  // Python writes a one-item tuple with a comma: five values in one dimension give "(5,)", and no
  // dimensions give "()".
  return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string DtypeText(const py::array& array) { return py::str(array.dtype()); }

}  // namespace vantrel
