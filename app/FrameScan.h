#pragma once
// The pass that saves a movie's view without drawing: the bounds of every
// atom of the file and where each frame starts, read a part of the frames at a
// time, so a trajectory far larger than memory can be indexed. Each part is
// read from a frame's count line, as the whole file's read would meet it, and
// ends at a line end; its last frame, maybe cut short, is read again as the
// first of the next part. A compressed file or a stream is read whole. With
// --fit a second pass keeps, part by part, the atoms that can decide the fit.

#include <cstdint>
#include <string>
#include <vector>

#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"
#include "render/ScenePainter.h"
#include "view/Defaults.h"
#include "view/ViewerState.h"

namespace vantrel {

class TParallel;

// About this many bytes of the file are held at once.
inline constexpr std::int64_t kScanPartBytes = std::int64_t{512} << 20;

// Whether path is a regular file of plain text, which can be read from an
// offset: not a stream, nor compressed.
bool IsPlainFile(const std::string& path);

struct TFrameScan {
  TBounds Bounds;                      // as ComputeBounds over all atoms; all 0 when there are none
  std::vector<TFramePlace> FramePlaces;  // as one read of the whole file leaves them
};

// Reads reader.XyzFileName part by part into store (which ends up holding the
// last part's atoms). Raises the reader's errors, with their line the
// line in the whole file.
TFrameScan ScanFrames(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator, const TParallel& parallel,
                      std::int64_t partBytes = kScanPartBytes);

// The fit's pass over a file too large for memory, after ScanFrames: reads
// the frames at places (ScanFrames' FramePlaces) about partBytes at a time and
// keeps the coordinates of each part's FitCandidates for scene, whose Bounds
// are ScanFrames' and whose atoms are ignored. FitScale over them is FitScale
// over the whole file. Raises the reader's errors and kNoScaleFitsMessage.
std::vector<float> FitCandidatesByParts(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator,
                                        const TParallel& parallel, const std::vector<TFramePlace>& places,
                                        TScene scene, TViewSize size, TDrawingSize drawing,
                                        std::int64_t partBytes = kScanPartBytes);

}  // namespace vantrel
