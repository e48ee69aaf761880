#include "python/Exceptions.h"

#include <cerrno>
#include <cstdlib>

#include "io/ByteSink.h"

namespace vantrel {
namespace {

// The errno behind each of the reader's messages about the file itself.
int ErrnoOf(const std::string& message) {
  if (message == "File not found") return ENOENT;
  if (message == "File access denied") return EACCES;
  if (message == "Invalid filename") return ENOTDIR;
  if (message == "Too many open files") return EMFILE;
  if (message.rfind("I/O error ", 0) == 0) return std::atoi(message.c_str() + 10);
  return 0;
}

}  // namespace

void Raise(PyObject* type, const std::string& message, const std::string& note) {
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  if (!note.empty()) error.attr("add_note")(note);
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

void RaiseViewerError(const TError& e, const std::string& where) {
  const std::string message = e.what();
  Raise(message == kOutOfMemoryMessage ? PyExc_MemoryError : PyExc_ValueError, WithFullStop(message), where);
}

void RaiseFileError(const TError& e, const std::string& path) {
  const std::string message = e.what();
  if (message.rfind("Cannot create file", 0) == 0 || message == kStreamWriteErrorMessage) {
    Raise(PyExc_OSError, WithFullStop(message), message == kStreamWriteErrorMessage ? path : "");
  }
  RaiseViewerError(e, path);
}

void RaiseReadError(const TError& e, const std::string& path, std::int64_t line, py::handle pathObject,
                    const std::string& note) {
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

}  // namespace vantrel
