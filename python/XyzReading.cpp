/*
 * Reads an .xyz file for Python and returns its atom names and coordinates. The arguments are
 * turned into C++ values first, then the parse fills a local store and the reader's records
 * without the GIL, and Python results are built after it. The range first and count, taken from
 * the recorded frame starts when a frame is asked for, cuts names and coordinates alike, so the
 * two stay in step. The returned array takes over the coordinate vector.
 */
#include "python/XyzReading.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/DecimalSeparator.h"
#include "core/Error.h"
#include "core/Parallel.h"
#include "molecule/AtomStore.h"
#include "molecule/ExtendedXyz.h"
#include "molecule/ReadNote.h"
#include "molecule/XyzReader.h"
#include "python/Arguments.h"
#include "python/Exceptions.h"

namespace vantrel {
namespace {

// Names as str, one object per distinct name.
py::list NamesList(const TAtomNames& names, std::size_t first, std::size_t count) {
  py::list list(count);
  // Keys are views into the text held by names, which must stay unchanged while the map lives.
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
    // PyList_SET_ITEM takes over a reference, so each slot is given one of its own; the map drops
    // its own on return.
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
    // With no space after the value, find gives npos and min lets the value run to the end of the
    // note.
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
    // bytes is kept out because it is a sequence of integers too: b'auto' would become the fields
    // 97,117,116,111. The tuple (1, 2, 3, 4) becomes "1,2,3,4"; its length is not checked here but
    // left to the parser.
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

}  // namespace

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
      // With 5 frames, -1 becomes 4, while -6 becomes -1 and is refused below.
      const long long k = *frame < 0 ? *frame + frames : *frame;
      if (k < 0 || k >= frames) {
        Raise(PyExc_IndexError, "frame " + std::to_string(*frame) + " is out of range: the file has " +
                                    std::to_string(frames) + (frames == 1 ? " frame" : " frames"));
      }
      first = reader.FrameStarts[static_cast<std::size_t>(k)];
      // A frame runs to the next one's start, the last to the end of the atoms: with starts 0, 10,
      // 20 and 25 atoms, frame 2 has first 20 and count 5.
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
  // Taken before release(), after which coords no longer points to the vector.
  float* data = coords->data();
  // The capsule deletes the vector when the array's last reference goes; passed as the array's
  // base, it also keeps the data from being copied.
  py::capsule owner(coords.release(), [](void* p) { delete static_cast<std::vector<float>*>(p); });
  py::array_t<float> positions({py::ssize_t{count}, py::ssize_t{3}}, data, owner);
  return py::make_tuple(names, positions);
}

}  // namespace vantrel
