/*
 * Builds a Python exception object, adds its notes and attributes, then sets it as the current
 * error and throws, so no function here returns. RaiseViewerError and RaiseFileError pick a type
 * and note for Raise, while RaiseReadError builds its own object to add attributes. The GIL must
 * be held throughout.
 */
#include "python/Exceptions.h"

namespace vantrel {

void Raise(PyObject* type, const std::string& message, const std::string& note) {
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  if (!note.empty()) error.attr("add_note")(note);
  PyErr_SetObject(type, error.ptr());
  // error_already_set takes over the pending error, so that has to be set first.
  throw py::error_already_set();
}

void RaiseViewerError(const TError& e, const std::string& where) {
  Raise(e.Kind() == TErrorKind::OutOfMemory ? PyExc_MemoryError : PyExc_ValueError, WithFullStop(e.what()), where);
}

void RaiseFileError(const TError& e, const std::string& path) {
  // The cases need no break, since Raise does not return.
  switch (e.Kind()) {
    case TErrorKind::FileNotCreated:
      Raise(PyExc_OSError, WithFullStop(e.what()));  // the message names the file
    case TErrorKind::WriteFailed:
      Raise(PyExc_OSError, WithFullStop(e.what()), path);
    default:
      RaiseViewerError(e, path);
  }
}

void RaiseReadError(const TError& e, const std::string& path, std::int64_t line, py::handle pathObject,
                    const std::string& note) {
  const std::string message = e.what();
  const py::object lineObject = line > 0 ? py::object(py::int_(line)) : py::none();
  const std::string place = path + (line > 0 ? ": line " + std::to_string(line) : "");
  py::object error;
  PyObject* type = nullptr;
  if (e.Kind() == TErrorKind::OutOfMemory) {
    type = PyExc_MemoryError;
    error = py::reinterpret_borrow<py::object>(type)(message);
  } else if (e.Kind() == TErrorKind::InputRefused) {
    type = PyExc_OSError;
    // OSError picks its subclass by the number: FileNotFoundError, ...
    error = py::reinterpret_borrow<py::object>(type)(e.SystemError(), WithFullStop(message), pathObject);
  } else {
    type = PyExc_ValueError;
    error = py::reinterpret_borrow<py::object>(type)(WithFullStop(message));
    // OSError's constructor sets filename from its third argument; a ValueError has to be given
    // one.
    error.attr("filename") = pathObject;
    error.attr("add_note")(place);
  }
  error.attr("line") = lineObject;
  if (!note.empty()) error.attr("add_note")(path + ": " + note);
  // The object's own type is used because OSError may have built a subclass of itself.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace vantrel
