// vantrel._vantrel: the painter, the reader and the picture files for Python.
// The package's __init__.py gives the public functions their shape (ASE
// objects, frames, the Image type); everything here checks its own arguments,
// so no call from Python can crash the interpreter, whatever it passes.
//
// The GIL is released while a file is read and while pictures are drawn and
// saved; Python objects are only touched with it held.
//
// Here the module is declared; each function has a room of its own:
// XyzReading (read_xyz), Drawing (render), PictureFiles (save, write_movie),
// Image (the Image type's PNG). InputAtoms, PositionArrays and NameColors
// take the caller's atoms, Arguments the other arguments; Exceptions turns
// the viewer's errors into Python's.

#include <pybind11/pybind11.h>

#include <memory>

#include "python/Drawing.h"
#include "python/Image.h"
#include "python/PictureFiles.h"
#include "python/PictureRun.h"
#include "python/XyzReading.h"

namespace py = pybind11;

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
