#pragma once
// Reads an .xyz file into the atom store. Lines of exactly four fields (name,
// x, y, z) become atoms; every other line is skipped. Errors are raised as
// TError with the user's message; the atoms read before an error stay.
//
// The text is bytes, no encoding. A line ends at LF or CR LF; a lone CR is
// dropped and does not end the line. A Ctrl-Z (26) as the first byte of a line
// ends the input. Lines are trimmed of bytes 0..32; a trimmed line starting
// with "#" is a comment; empty lines are skipped.
//   "  C\t1.5 -2 3\r\n"   -> atom C at (1.5, -2, 3)
//   "\"C 1\" \"2\" 3 4"   -> atom "C 1" at (2, 3, 4)
//   "H 1 2 3 0.5"         -> skipped (five fields)

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Parallel.h"
#include "molecule/AtomNames.h"
#include "molecule/AtomStore.h"
#include "molecule/ExtendedXyz.h"

namespace vantrel {

// A place in a file: the byte offset (from 0) and the number (from 1) of a line.
struct TFramePlace {
  std::int64_t Offset = 0;
  std::int64_t Line = 1;
  friend bool operator==(const TFramePlace&, const TFramePlace&) = default;
};

struct TReadSpan {
  std::int64_t Offset = 0;
  std::int64_t Bytes = -1;
  std::int64_t FirstLine = 1;
};

// What a read passed over, kept so that a caller can tell a user why nothing
// was drawn or why the read stopped. Sums and the first bytes: the same
// whatever the number of threads and however the input is cut.
struct TReadSummary {
  // SkippedLines[k]: the lines split into k fields (k from 1; the last entry
  // counts that many or more) that were neither atoms nor titles read by columns.
  static constexpr std::size_t kFieldCounts = 17;
  std::array<std::int64_t, kFieldCounts> SkippedLines{};
  // The input's first bytes (at most kHeadBytes).
  static constexpr std::size_t kHeadBytes = 4096;
  std::string Head;
  // The first bytes (at most kErrorLineBytes) of the line an error names,
  // terminator excluded; empty when the error was no line's or the line
  // streamed through the windows (longer than half a window).
  static constexpr std::size_t kErrorLineBytes = 1024;
  std::string ErrorLineText;
};

struct TXyzReaderState {
  std::string XyzFileName;
  // The fields of the line SplitFields split last. A read empties LineFields
  // when it ends, whatever ends it; FieldCount then still holds the field count
  // of the last line the read split.
  std::vector<std::string> LineFields;
  std::int32_t FieldCount = 0;

  // Set by a caller that wants the frames of a trajectory; false costs a read
  // nothing.
  bool RecordFrames = false;
  // Emptied by every read. With RecordFrames, every read (one that fails too)
  // leaves here the store index of each frame's first atom: 0 first, then the
  // AtomCount at each count line after the first. A count line is a line that
  // splits into one field of the digits 0..9 only ("007" and "\"3\"" are, "+3"
  // and "3.0" are not), unless it directly follows a count line: that line is
  // the frame's title, which may be a step number, so the line right after a
  // count line (empty or not) is never one. Frame k (from 1) is the atoms
  // [FrameStarts[k-1], FrameStarts[k]), the last up to AtomCount; lines before
  // the first count line are frame 1's. Without RecordFrames it stays empty.
  //   "2\n\nC 0 0 0\nH 1 0 0\n1\n\nO 0 0 1\n1\n"  -> {0, 2, 3}
  //   (frames of 2, 1 and 0 atoms)
  //   "1\n1500\nC 0 0 0\n1\n1600\nH 0 0 0\n"    -> {0, 1}
  //   (titles 1500 and 1600 start no frame)
  std::vector<std::int32_t> FrameStarts;
  // Beside FrameStarts, where each frame's first line lies in the file: the
  // read's start for frame 1, then each count line that opens a frame. An
  // index of these lets a later read take one frame's bytes alone.
  //   "2\n\nC 0 0 0\nH 1 0 0\n1\n\nO 0 0 1\n1\n"  -> {0, 1}, {19, 5}, {30, 8}
  std::vector<TFramePlace> FramePlaces;
  // Set by a caller that wants part of a file: its bytes [Offset, Offset +
  // Bytes) (to the end when Bytes is below 0) read as if they were the whole
  // input, whose first line is line FirstLine of the file. Error lines and
  // FramePlaces count in the whole file. Offset must start a line, and a
  // frame's count line for the frames to be the file's.
  TReadSpan Span;
  // Set by a caller that wants the atoms' names (the first field, quotes
  // undone); false costs a read nothing. Emptied by every read; with
  // RecordNames, every read (one that fails too) leaves here the name of each
  // atom it stored, in store order.
  bool RecordNames = false;
  TAtomNames Names;
  // When set, every read adds the input's bytes to it as they are taken in,
  // so another thread can tell how far a long read has come.
  std::atomic<std::uint64_t>* BytesRead = nullptr;
  // How long a read waits for a pipe's or FIFO's next bytes, in milliseconds;
  // -1: for as long as a program keeps it open for writing. Past it the read
  // fails with "No data came through the pipe for N seconds" (N rounded up).
  std::int32_t StreamPatienceMs = -1;

  // Which fields make an atom line (molecule/ExtendedXyz.h); the viewer's
  // rule unless a caller chooses. By columns, the line right after a count
  // line is the frame's title and never an atom, and a line longer than
  // kLongestLineByColumns is an error.
  TColumnChoice Columns;
  // Emptied by every read, filled as it goes, whatever ends it.
  TReadSummary Summary;
};

// Lines held whole while they are read by columns are bounded by this.
inline constexpr std::size_t kLongestLineByColumns = std::size_t{1} << 20;
inline constexpr const char* kLineTooLongByColumnsMessage =
    "A line longer than 1,048,576 bytes cannot be read by columns";

// Trims bytes 0..32 from both ends of line and splits it into LineFields /
// FieldCount: fields are separated by runs of bytes 1..32, a NUL ends the line.
// A field starting with a double quote runs to the next quote not doubled
// ("" inside stands for one quote; unclosed runs to the end of the line) and
// the next field starts right after it:  "a b"c ""  -> [a b] [c] [].
void SplitFields(std::string_view line, TXyzReaderState& reader);

// Empties the store and reads reader.XyzFileName (its Span), with the threads parallel
// allows: the input is read in windows cut at line ends, each window's lines
// in pieces parsed side by side and joined in input order, so atoms, messages
// and the state above are those of reading line by line, whatever the number
// of threads. A regular file is read up to the size it had when it was
// opened, by offset; a FIFO (or a pipe or socket handed over as /dev/fd/N) is
// read in order to its end, and one that no program has open for writing is
// an empty input at once. Input compressed with gzip, xz, zstd or bzip2 is
// known by its first bytes (molecule/Decompressor.h) and its text read; line
// numbers are the text's. Opening never blocks and never reads standard
// input. An error raised at a line (a bad coordinate, an overflow, a system
// error while reading, no memory for the line's atom) carries that line's
// number in its place, from 1, lines ended by LF or CR LF and not by a lone
// CR; one that is no line's (the file cannot be opened, has no name) carries 0.
//   "C 1 2 3\r\nH 1 x 3\n"  -> "'x' is not a valid floating point value", line 2
// Messages:
//   empty name                      "I/O error 6"
//   no such file                    "File not found"
//   a folder of the path is missing,
//   or a file is used as a folder   "Invalid filename"
//   too many open files             "Too many open files"
//   no permission                   "File access denied"
//   a directory                     "I/O error 21"
//   a device (a terminal, /dev/zero),
//   a socket named by its path, or a
//   name holding a NUL byte         "I/O error 22" (EINVAL)
//   any other system error          "I/O error <errno>"
//   no memory for the atoms         std::bad_alloc (core/Error.h)
//   damaged or cut short compressed
//   data                            "The gzip data is damaged", ... (molecule/Decompressor.h)
// and the conversion messages of TextToSingle (core/NumberText.h).
void ReadXyzAtoms(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator, const TParallel& parallel);

// The same for span of reader.XyzFileName alone; reader.Span is the whole
// input again afterwards, also when the read raises.
void ReadXyzSpan(TXyzReaderState& reader, TAtomStore& store, TReadSpan span, char decimalSeparator,
                 const TParallel& parallel);

// The same for a descriptor already open (standard input, say), read from
// where it stands to its end; name stands for it in messages. fd stays open.
void ReadXyzAtomsFromDescriptor(int fd, const std::string& name, TXyzReaderState& reader, TAtomStore& store,
                                char decimalSeparator, const TParallel& parallel);

// The same over bytes already in memory (for tests and fuzzing); no file is
// opened. Compressed bytes are read as their text.
void ReadXyzAtomsFromBytes(std::string_view bytes, TXyzReaderState& reader, TAtomStore& store,
                           char decimalSeparator, const TParallel& parallel);

namespace detail {

// How a read cuts its input. Results never depend on it; tests and fuzzers
// make every size tiny, so that small inputs cross every boundary.
struct TReadLayout {
  // The input held at once: read from the file into a buffer (two with
  // threads), or viewed in memory. A line longer than half a window streams
  // through it piece by piece.
  std::size_t WindowBytes = std::size_t{8} << 20;
  // On one thread a window small enough to stay in the core's cache between
  // reading it and parsing it is faster.
  std::size_t WindowBytesOnOneThread = std::size_t{64} << 10;
  // The lines of a window are cut into pieces of at most about this size
  // (smaller in a small window, so every thread gets some), which threads
  // parse side by side.
  std::size_t PieceBytes = std::size_t{256} << 10;
  // One pread of a file; a window's reads run side by side with threads. A
  // stream fills its window in order.
  std::size_t ReadBytes = std::size_t{256} << 10;
  // Smaller inputs are read on the calling thread alone, which is faster.
  std::int64_t ThreadsFromBytes = std::int64_t{256} << 10;
  // A stream's bytes come one after another, so with threads its first
  // window is smaller, to start the parsing sooner; each window after is
  // twice the one before, up to half of WindowBytes (four are in flight).
  std::size_t StreamWindowBytes = std::size_t{1} << 20;
};

void ReadXyzAtoms(TXyzReaderState& reader, TAtomStore& store, char decimalSeparator, const TParallel& parallel,
                  const TReadLayout& layout);
void ReadXyzAtomsFromBytes(std::string_view bytes, TXyzReaderState& reader, TAtomStore& store,
                           char decimalSeparator, const TParallel& parallel, const TReadLayout& layout);
void ReadXyzAtomsFromDescriptor(int fd, const std::string& name, TXyzReaderState& reader, TAtomStore& store,
                                char decimalSeparator, const TParallel& parallel, const TReadLayout& layout);

}  // namespace detail

}  // namespace vantrel
