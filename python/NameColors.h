#pragma once
// The caller's names of atoms (str, as read_xyz and ASE give them, or bytes)
// to the element colours the viewer gives those names.

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/AtomColor.h"
#include "molecule/NameColorCache.h"

namespace vantrel {

namespace py = pybind11;

// The bytes of a name as the file held them: a str's UTF-8 (read_xyz decodes
// undecodable bytes as surrogates, which go back to those bytes), or bytes.
// Anything else raises TypeError, naming the name's index.
std::string_view NameBytes(py::handle name, std::string& scratch, std::size_t index);

// A name's bytes where reading them changes nothing in the object (an ASCII
// str, bytes), so a thread without the GIL may read them; false otherwise.
// Inline: the pass over the atoms calls it for each name it has not just seen.
inline bool ReadyNameBytes(PyObject* name, std::string_view& bytes) {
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
TFrameNames FrameNamesOf(py::handle names, std::size_t count, TNameColorCache& cache, std::vector<py::object>& keep);

// Colours of one frame's atoms [begin, end) on the GIL's holder, which may
// read any str and raises the message for a name that is none.
void ColorsWithMessages(const TFrameNames& names, std::size_t begin, std::size_t end, TNameColorCache& cache,
                        TAtomColor* colors);

}  // namespace vantrel
