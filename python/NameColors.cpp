/*
 * Turns atom names into colours in two steps. FrameNamesOf checks the container and its length and
 * records either one fill colour or a pointer to the items; ColorsWithMessages later colours a
 * range, and only then finds an item that is not a string. Both look colours up in the cache by
 * the bytes NameBytes gives.
 */
#include "python/NameColors.h"

#include <algorithm>
#include <utility>

#include "python/Arguments.h"
#include "python/Exceptions.h"

namespace vantrel {

// The view points into the name object or into scratch, so it holds only while the object lives
// and scratch is unchanged.
std::string_view NameBytes(py::handle name, std::string& scratch, std::size_t index) {
  if (PyUnicode_Check(name.ptr())) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(name.ptr(), &size)) {
      return std::string_view(utf8, static_cast<std::size_t>(size));
    }
    // A lone surrogate has no UTF-8 form; surrogateescape turns U+DCFF back into the byte 0xFF.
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

TFrameNames FrameNamesOf(py::handle names, std::size_t count, TNameColorCache& cache, std::vector<py::object>& keep) {
  TFrameNames frame;
  if (names.is_none()) return frame;
  // A str is a sequence too: without this test "CO" would be two names, C and O.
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
  // Items is borrowed from fast, so keep must hold fast for as long as the names are read.
  frame.Items = PySequence_Fast_ITEMS(fast.ptr());
  keep.push_back(std::move(fast));
  return frame;
}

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

}  // namespace vantrel
