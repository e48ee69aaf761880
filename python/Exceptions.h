#pragma once
// The module's errors as Python exceptions: the viewer's message as the
// exception's text and its place as a note, as vantrel-render's line before
// the message says it. Each Raise sets the Python error and throws
// py::error_already_set, which pybind11 hands to the caller.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "core/Error.h"

namespace vantrel {

namespace py = pybind11;

// An exception of type raised with message; a note when there is one.
[[noreturn]] void Raise(PyObject* type, const std::string& message, const std::string& note = "");

// A TError of the painter, the settings or the sizes: the viewer's message as
// a ValueError (running out of memory as a MemoryError).
[[noreturn]] void RaiseViewerError(const TError& e, const std::string& where = "");

// A file that cannot be created or written: OSError with the viewer's
// message, and the path as a note where the message does not name it.
[[noreturn]] void RaiseFileError(const TError& e, const std::string& path);

// A reader error: OSError (FileNotFoundError, PermissionError, ...) with the
// error's number for the file, MemoryError, or ValueError for a line; filename and line (None where
// no line is to blame) as attributes, the place as a note.
[[noreturn]] void RaiseReadError(const TError& e, const std::string& path, std::int64_t line,
                                 py::handle pathObject, const std::string& note);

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
      failure = std::make_exception_ptr(AsError(std::current_exception()));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vantrel
