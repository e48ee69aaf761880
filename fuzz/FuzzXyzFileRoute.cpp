// Feeds the same bytes to the file reader, through a file read in windows,
// reads and pieces of sizes the input chooses (so small inputs cross every
// boundary, on one thread or two), and to the in-memory reader in one window
// on one thread, and requires everything they leave to be equal: atoms bit
// for bit with their colours, the message, the error's line, the frames, the
// last field count, the lines skipped.
//
// With bit 5 the file holds the bytes gzip-compressed (with bit 6 as two
// members, cut where byte 4 says), so the decoder and a stream's windows are
// held to the same rule.
//
// Input: byte 0 flags (bit 0 comma separator, bit 1 record frames, bit 2 two
// threads, bits 3..4 the columns: the viewer's rule, auto, 2,3,4,1, 1,2,3,6,
// bits 5 and 6 gzip), bytes 1..4 the window, piece and read sizes (1..256,
// 1..64, 1..64) and the members' cut, then the file's bytes.

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "core/Parallel.h"
#include "molecule/AtomStore.h"
#include "molecule/Decompressor.h"
#include "molecule/XyzReader.h"
#include "tests/molecule/ReadOutcome.h"

namespace {

using namespace vantrel;

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "the file route differs from the memory route: %s\n", what);
  std::abort();
}

// One file for the whole run, in a folder of its own, removed at exit.
class TScratchFile {
 public:
  TScratchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz-file-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    Folder_ = pattern;
    Path_ = Folder_ + "/input.xyz";
  }
  ~TScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder_, ignored);
  }
  const std::string& Write(const std::string& bytes) const { return Write(std::string_view(bytes)); }
  const std::string& Write(std::string_view bytes) const {
    std::ofstream out(Path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
    return Path_;
  }

 private:
  std::string Folder_;
  std::string Path_;
};

// bytes as one gzip member.
std::string Gzip(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What body leaves, read into store after its earlier atoms made one stale atom.
template <class TBody>
testing::TReadOutcome Read(TXyzReaderState& reader, TAtomStore& store, TBody&& body) {
  store.AtomCount = 0;
  AddAtom(store, "stale", 1, 2, 3);
  testing::TReadOutcome read = testing::ReadOutcome(reader, store, body);
  if (!read.LineFieldsEmpty) Mismatch("LineFields left filled");
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TScratchFile scratch;
  static const TParallel one(1);
  static const TParallel two(2);
  static TAtomStore store;

  TFuzzInput input(data, size);
  const std::uint8_t flags = input.Byte();
  const char separator = (flags & 1) != 0 ? ',' : '.';
  detail::TReadLayout layout;
  layout.WindowBytes = 1 + input.Byte();
  layout.WindowBytesOnOneThread = layout.WindowBytes;
  layout.PieceBytes = 1 + input.Byte() % 64;
  layout.ReadBytes = 1 + input.Byte() % 64;
  layout.ThreadsFromBytes = 0;
  layout.StreamWindowBytes = layout.WindowBytes;
  const std::uint8_t cut = input.Byte();
  const std::string_view bytes = input.Rest();

  TXyzReaderState reader;
  reader.RecordFrames = (flags & 2) != 0;
  const TColumnChoice choices[] = {
      {}, {TColumnChoice::TKind::Auto, {}}, {TColumnChoice::TKind::Fixed, {2, 3, 4, 1}},
      {TColumnChoice::TKind::Fixed, {1, 2, 3, 6}}};
  reader.Columns = choices[(flags >> 3) & 3];
  // Text that itself opens like compressed data would be read as text from inside the gzip.
  if ((flags & 32) != 0 && CompressionOf(bytes.substr(0, kCompressionMagicBytes)) == TCompression::None) {
    const std::size_t at = (flags & 64) != 0 ? std::min<std::size_t>(cut, bytes.size()) : bytes.size();
    reader.XyzFileName = scratch.Write(Gzip(bytes.substr(0, at)) + (at < bytes.size() ? Gzip(bytes.substr(at)) : ""));
  } else {
    reader.XyzFileName = scratch.Write(bytes);
  }
  // A read that splits no line leaves the field count as it found it.
  reader.FieldCount = -5;
  const testing::TReadOutcome fromFile =
      Read(reader, store, [&] { detail::ReadXyzAtoms(reader, store, separator, (flags & 4) != 0 ? two : one, layout); });
  reader.FieldCount = -5;
  const testing::TReadOutcome fromMemory = Read(reader, store, [&] { ReadXyzAtomsFromBytes(bytes, reader, store, separator, one); });

  if (fromFile.Message != fromMemory.Message) Mismatch("message");
  if (fromFile.ErrorLine != fromMemory.ErrorLine) Mismatch("error line");
  if (fromFile.FrameStarts != fromMemory.FrameStarts) Mismatch("frame starts");
  if (fromFile.FramePlaces != fromMemory.FramePlaces) Mismatch("frame places");
  if (fromFile.Colors != fromMemory.Colors) Mismatch("atoms or colours");
  if (fromFile.CoordBits != fromMemory.CoordBits) Mismatch("coordinates");
  if (fromFile.FieldCount != fromMemory.FieldCount) Mismatch("field count");
  if (fromFile.SkippedLines != fromMemory.SkippedLines) Mismatch("lines skipped");
  return 0;
}
