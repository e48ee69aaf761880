// Feeds the field splitter and the reader bytes from memory and compares them
// with a plain reference written from the format rules: lines end at LF (a CR
// before it, or anywhere else, is dropped), a Ctrl-Z opening a line ends the
// input, lines are trimmed of bytes 0..32, "#" lines and empty lines are
// skipped, a NUL cuts the line, fields are blank-separated or double-quoted.
// A line of one field of digits only is a count line, unless the line just
// before it was one (then it is that frame's title); each count line after the
// first starts a frame. An error names its line, counted by line feeds.
// The number conversion itself is fuzzed on its own; here it is called as is.
// Bits 2 and 3 of the first byte choose how the reader cuts the input: one
// window, or windows of a byte (every line streams through them), or windows
// and pieces of a few bytes parsed on two threads, so every cut meets the rules.
// Bytes opening like gzip, xz, zstd or bzip2 data go to the decoders instead.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/Parallel.h"
#include "core/NumberText.h"
#include "molecule/AtomStore.h"
#include "molecule/Decompressor.h"
#include "molecule/XyzReader.h"

namespace {

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "reader differs from the format rules: %s\n", what);
  std::abort();
}

auto Byte(char c) { return static_cast<unsigned char>(c); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Byte(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && Byte(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

std::vector<std::string> ReferenceSplit(std::string_view line) {
  line = Trim(line);
  if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && Byte(line[i]) <= 32) ++i;
    if (i == line.size()) break;
    std::string field;
    if (line[i] == '"') {
      ++i;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
    } else {
      while (i < line.size() && Byte(line[i]) > 32) field += line[i++];
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

struct TReferenceAtom {
  float X, Y, Z;
};

struct TReferenceRead {
  std::vector<TReferenceAtom> Atoms;
  std::optional<std::string> Error;
  std::int64_t ErrorLine = 0;
  std::vector<std::int32_t> FrameStarts{0};
  std::vector<vantrel::TFramePlace> FramePlaces{{0, 1}};
};

// The atoms the bytes hold, where their frames start and the message and line
// that end the reading, if any.
TReferenceRead ReferenceRead(std::string_view bytes, char separator) {
  TReferenceRead read;
  std::vector<TReferenceAtom>& atoms = read.Atoms;
  bool seenCount = false;
  std::int64_t countLineNumber = -1;
  std::int64_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    ++lineNumber;
    const auto lineOffset = static_cast<std::int64_t>(pos);
    if (bytes[pos] == 26) break;
    const std::size_t lf = bytes.find('\n', pos);
    const std::size_t stop = lf == std::string_view::npos ? bytes.size() : lf;
    std::string raw;
    for (std::size_t k = pos; k < stop; ++k) {
      if (bytes[k] != '\r') raw += bytes[k];
    }
    pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> fields = ReferenceSplit(line);
    if (fields.size() == 1 && !fields[0].empty() &&
        fields[0].find_first_not_of("0123456789") == std::string::npos && countLineNumber != lineNumber - 1) {
      if (seenCount) {
        read.FrameStarts.push_back(static_cast<std::int32_t>(atoms.size()));
        read.FramePlaces.push_back({lineOffset, lineNumber});
      }
      seenCount = true;
      countLineNumber = lineNumber;
    }
    if (fields.size() != 4) continue;
    try {
      const float x = vantrel::TextToSingle(fields[1], separator);
      const float y = vantrel::TextToSingle(fields[2], separator);
      const float z = vantrel::TextToSingle(fields[3], separator);
      atoms.push_back({x, y, z});
    } catch (const vantrel::TError& e) {
      read.Error = e.what();
      read.ErrorLine = lineNumber;
      break;
    }
  }
  return read;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  if (size == 0) return 0;
  const char separator = (data[0] & 1) != 0 ? ',' : '.';
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  TXyzReaderState reader;
  SplitFields(bytes, reader);
  if (reader.LineFields != ReferenceSplit(bytes)) Mismatch("SplitFields fields");
  if (reader.FieldCount != static_cast<std::int32_t>(reader.LineFields.size())) Mismatch("FieldCount");

  const TReferenceRead expectedRead = ReferenceRead(bytes, separator);
  const std::vector<TReferenceAtom>& expected = expectedRead.Atoms;
  reader.RecordFrames = (data[0] & 2) != 0;
  // One store for the whole run, as in the program: its first allocation is
  // large, and the reader must empty it before each file.
  static TAtomStore store;
  static const TParallel one(1);
  static const TParallel two(2);
  constexpr detail::TReadLayout kCuts[] = {{}, {1, 1, 1, 1, 0, 1}, {7, 7, 3, 2, 0, 7}, {64, 64, 16, 5, 0, 64}};
  const unsigned cut = (data[0] >> 2) & 3;
  // Bytes that open like compressed data are read as the text inside,
  // which the rules above do not describe: the decoders must only fail
  // cleanly on them (the file-route fuzzer holds their text to the rules).
  if (CompressionOf(bytes.substr(0, kCompressionMagicBytes)) != TCompression::None) {
    try {
      detail::ReadXyzAtomsFromBytes(bytes, reader, store, separator, cut < 2 ? one : two, kCuts[cut]);
    } catch (const TError&) {
    }
    return 0;
  }
  AddAtom(store, "stale", 1, 2, 3);
  std::optional<std::string> error;
  std::int64_t errorLine = 0;
  try {
    detail::ReadXyzAtomsFromBytes(bytes, reader, store, separator, cut < 2 ? one : two, kCuts[cut]);
  } catch (const TError& e) {
    error = e.what();
    errorLine = e.Place().Line;
  }
  if (error != expectedRead.Error) Mismatch("error message");
  if (errorLine != expectedRead.ErrorLine) Mismatch("error line");
  if (reader.FrameStarts != (reader.RecordFrames ? expectedRead.FrameStarts : std::vector<std::int32_t>{})) {
    Mismatch("frame starts");
  }
  if (reader.FramePlaces != (reader.RecordFrames ? expectedRead.FramePlaces : std::vector<TFramePlace>{})) {
    Mismatch("frame places");
  }
  if (store.AtomCount != static_cast<std::int32_t>(expected.size())) Mismatch("atom count");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!SameBits(store.AtomCoords[3 * i], expected[i].X) || !SameBits(store.AtomCoords[3 * i + 1], expected[i].Y) ||
        !SameBits(store.AtomCoords[3 * i + 2], expected[i].Z)) {
      Mismatch("coordinates");
    }
  }
  return 0;
}
