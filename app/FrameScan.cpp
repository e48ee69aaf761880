#include "app/FrameScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "app/FitScale.h"
#include "molecule/Decompressor.h"

namespace vantrel {
namespace {

// The offset just past the first line feed at or after offset, or the
// file's end; -1 when the file cannot be read (the read then says why).
std::int64_t LineEndFrom(int fd, std::int64_t offset, std::int64_t size) {
  char buffer[1 << 16];
  while (offset < size) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (got <= 0) return got == 0 ? size : -1;
    if (const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(got))) {
      return offset + (static_cast<const char*>(lf) - buffer) + 1;
    }
    offset += got;
  }
  return size;
}

class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(const std::string& path) : Fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~TReadOnlyFile() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;
  // The size of a regular file of plain text; -1 for anything else, which
  // cannot be read from an offset.
  std::int64_t Size() const {
    struct stat info {};
    if (Fd_ < 0 || ::fstat(Fd_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    std::array<char, kCompressionMagicBytes> head{};
    const ssize_t got = ::pread(Fd_, head.data(), head.size(), 0);
    if (CompressionOf(std::string_view(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0)) != TCompression::None) {
      return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
  }
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

}  // namespace

bool IsPlainFile(const std::string& path) { return TReadOnlyFile(path).Size() >= 0; }

TFrameScan ScanFrames(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator, const TParallel& parallel,
                      std::int64_t partBytes) {
  TFrameScan scan;
  TBoundsOfParts bounds;
  const TReadOnlyFile file(reader.XyzFileName);
  const std::int64_t size = file.Size();
  reader.RecordFrames = true;
  TFramePlace start{0, 1};
  std::int64_t part = std::max<std::int64_t>(partBytes, 1);
  for (;;) {
    // What cannot be opened, sized or read by offset is read whole (and the
    // read says why it cannot be read at all).
    const std::int64_t end = size < 0 ? -1 : LineEndFrom(file.Get(), std::min(start.Offset + part, size), size);
    ReadXyzSpan(reader, store, {start.Offset, end < 0 ? -1 : end - start.Offset, start.Line}, decimalSeparator,
                parallel);
    const std::size_t frames = reader.FramePlaces.size();
    if (end < 0 || end >= size) {
      bounds.Add(store, store.AtomCount, parallel);
      scan.FramePlaces.insert(scan.FramePlaces.end(), reader.FramePlaces.begin(), reader.FramePlaces.end());
      break;
    }
    if (frames < 2) {
      // One frame longer than a part: a larger part.
      part *= 2;
      continue;
    }
    // Every frame but the last, which the next part reads whole.
    bounds.Add(store, reader.FrameStarts.back(), parallel);
    scan.FramePlaces.insert(scan.FramePlaces.end(), reader.FramePlaces.begin(), reader.FramePlaces.end() - 1);
    start = reader.FramePlaces.back();
    part = std::max<std::int64_t>(partBytes, 1);
  }
  scan.Bounds = bounds.Bounds();
  return scan;
}

std::vector<float> FitCandidatesByParts(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator,
                                        const TParallel& parallel, const std::vector<TFramePlace>& places,
                                        TScene scene, TViewSize size, TDrawingSize drawing,
                                        std::int64_t partBytes) {
  std::vector<float> kept;
  reader.RecordFrames = false;
  for (std::size_t first = 0; first < places.size();) {
    // Whole frames, as many as fit in a part, at least one.
    std::size_t end = first + 1;
    while (end < places.size() && places[end].Offset - places[first].Offset <= partBytes) ++end;
    const bool last = end == places.size();
    ReadXyzSpan(reader, store,
                {places[first].Offset, last ? -1 : places[end].Offset - places[first].Offset, places[first].Line},
                decimalSeparator, parallel);
    scene.Atoms = AllAtoms(store);
    for (const std::size_t i : FitCandidates(scene, size, drawing)) {
      kept.insert(kept.end(), scene.Atoms.Coords + 3 * i, scene.Atoms.Coords + 3 * i + 3);
    }
    first = end;
  }
  return kept;
}

}  // namespace vantrel
