#pragma once
// One run of vantrel-render: the settings converted in the settings window's
// order, the file read, the pictures drawn by the viewer's painter and written.

#include <string>

#include "app/RenderOptions.h"

namespace vantrel {

// Raises TError with the user's message. Its place says where: INPUT and the
// line the reader stopped at, or INPUT alone (it could not open the file, or
// it has no such frame), the output file's name or "standard output" (writing
// failed), the option whose value failed, "window W x H" or "drawing W x H" (a
// size below 0, a drawing without pixels or too large for its format); empty
// otherwise. A note may say why (molecule/ReadNote.h), "INPUT: " first: the
// read found no atom, or stopped at an extended XYZ title read as an atom line.
// With --all-frames, the frames before a failing one are written.
void RunRender(const TRenderOptions& options);

}  // namespace vantrel
