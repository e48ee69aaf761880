// Streams (pipes, FIFOs, a descriptor standing inside a file) and compressed
// input go through the same windows and pieces as a file: whatever the route,
// the cuts and the threads, a read leaves what the plain text read from
// memory leaves. The compressed inputs are made by the real gzip, xz, zstd and
// bzip2 programs. Run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "core/Parallel.h"
#include "molecule/AtomStore.h"
#include "molecule/Decompressor.h"
#include "molecule/XyzReader.h"
#include "tests/molecule/ReadOutcome.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

using TOutcome = testing::TReadOutcome;

// What body(reader, store) leaves, read into an empty store.
template <class TBody>
TOutcome Outcome(TBody&& body) {
  TAtomStore store;
  TXyzReaderState reader;
  reader.RecordFrames = true;
  return testing::ReadOutcome(reader, store, [&] { body(reader, store); });
}

// The plain text read from memory in one window on one thread.
TOutcome Reference(const std::string& text) {
  return Outcome([&](TXyzReaderState& reader, TAtomStore& store) {
    ReadXyzAtomsFromBytes(text, reader, store, '.', TParallel(1));
  });
}

// Tiny windows and pieces, so that a small input crosses every boundary and a
// line longer than half a window streams through; and the usual sizes.
std::vector<detail::TReadLayout> Layouts() {
  detail::TReadLayout tiny;
  tiny.WindowBytes = tiny.WindowBytesOnOneThread = tiny.StreamWindowBytes = 40;
  tiny.PieceBytes = 9;
  tiny.ReadBytes = 5;
  tiny.ThreadsFromBytes = 0;
  return {tiny, detail::TReadLayout{}};
}

// Frames, a comment, CR LF, quotes, a lone CR, a line longer than a tiny window.
std::string Trajectory() {
  std::string text;
  for (int frame = 0; frame < 40; ++frame) {
    text += "3\r\nframe " + std::to_string(frame) + "\n# a comment with four fields\n";
    text += "O " + std::to_string(frame) + ".5 -0.25 1e-2\n\"H\" 0.76 \"0.59\" 0.1\r\nH -0.76\r 0.59 -0.1\n";
  }
  text += std::string(100, 'C') + " 1 2 3\n";
  return text;
}

// Runs a shell command in folder; the test fails when it does.
void Shell(const testing::TTempFolder& folder, const std::string& command) {
  const std::string line = "cd '" + folder.Path.string() + "' && " + command;
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Writes bytes into fd from a thread of its own, then closes fd.
class TWriter {
 public:
  TWriter(int fd, std::string bytes)
      : Thread_([fd, bytes = std::move(bytes)] {
          for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
          }
          ::close(fd);
        }) {}
  ~TWriter() { Thread_.join(); }

 private:
  std::thread Thread_;
};

TOutcome ReadPipe(const std::string& bytes, const TParallel& parallel, const detail::TReadLayout& layout) {
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const TWriter writer(ends[1], bytes);
  const TOutcome o = Outcome([&](TXyzReaderState& reader, TAtomStore& store) {
    detail::ReadXyzAtomsFromDescriptor(ends[0], "pipe", reader, store, '.', parallel, layout);
  });
  ::close(ends[0]);
  return o;
}

TOutcome ReadFile(const std::string& path, const TParallel& parallel, const detail::TReadLayout& layout) {
  return Outcome([&](TXyzReaderState& reader, TAtomStore& store) {
    reader.XyzFileName = path;
    detail::ReadXyzAtoms(reader, store, '.', parallel, layout);
  });
}

TOutcome ReadBytes(const std::string& bytes, const TParallel& parallel, const detail::TReadLayout& layout) {
  return Outcome([&](TXyzReaderState& reader, TAtomStore& store) {
    detail::ReadXyzAtomsFromBytes(bytes, reader, store, '.', parallel, layout);
  });
}

const char* const kCompressors[] = {"gzip -c", "xz -c", "zstd -q -c", "bzip2 -c"};

TEST(StreamInput, EveryRouteReadsWhatThePlainTextHolds) {
  const testing::TTempFolder folder;
  const std::string text = Trajectory();
  const TOutcome expected = Reference(text);
  ASSERT_EQ(expected.Colors.size(), 121u);
  ASSERT_EQ(expected.FrameStarts.size(), 40u);
  folder.Write("a", text.substr(0, text.size() / 3));
  folder.Write("b", text.substr(text.size() / 3));
  folder.Write("plain.xyz", text);
  std::vector<std::pair<std::string, std::string>> inputs = {{"plain", text}};
  for (const char* compress : kCompressors) {
    // Two members (streams, frames) one after the other are one text.
    Shell(folder, std::string("(") + compress + " a; " + compress + " b) > packed");
    inputs.emplace_back(compress, testing::ReadFileBytes(folder.File("packed")));
  }
  for (const auto& [name, bytes] : inputs) {
    const std::string path = folder.Write("input", bytes);
    for (const detail::TReadLayout& layout : Layouts()) {
      for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(name + ", window " + std::to_string(layout.WindowBytes) + ", threads " + std::to_string(threads));
        const TParallel parallel(threads);
        EXPECT_EQ(ReadFile(path, parallel, layout), expected) << "file";
        EXPECT_EQ(ReadPipe(bytes, parallel, layout), expected) << "pipe";
        EXPECT_EQ(ReadBytes(bytes, parallel, layout), expected) << "memory";
      }
    }
  }
}

TEST(StreamInput, ErrorLinesAreThoseOfTheText) {
  const testing::TTempFolder folder;
  std::string text;
  for (int i = 1; i < 5000; ++i) text += "C " + std::to_string(i) + " 0 0\n";
  text += "C 1 x 0\n";
  folder.Write("bad.xyz", text);
  for (const char* compress : kCompressors) {
    SCOPED_TRACE(compress);
    Shell(folder, std::string(compress) + " bad.xyz > packed");
    for (const int threads : {1, 3}) {
      const TOutcome o = ReadFile(folder.File("packed"), TParallel(threads), detail::TReadLayout{});
      EXPECT_EQ(o.Message, "'x' is not a valid floating point value");
      EXPECT_EQ(o.ErrorLine, 5000);
      EXPECT_EQ(o.Colors.size(), 4999u);
    }
  }
}

// A damaged input never passes for a whole one: the read stops with the
// format's message, also where the damaged text fails to parse before the
// data's checksum tells.
TEST(StreamInput, DamagedOrCutShortCompressedInputIsAnError) {
  const testing::TTempFolder folder;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "C " + std::to_string(i % 97) + ".25 " + std::to_string(i) + " 1\n";
  folder.Write("plain.xyz", text);
  const struct {
    const char* Compress;
    const char* Format;
  } formats[] = {{"gzip -c", "gzip"}, {"xz -c", "xz"}, {"zstd -q -c", "zstd"}, {"bzip2 -c", "bzip2"}};
  for (const auto& format : formats) {
    Shell(folder, std::string(format.Compress) + " plain.xyz > packed");
    const std::string packed = testing::ReadFileBytes(folder.File("packed"));
    std::string flipped = packed;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    const std::string damaged = "The " + std::string(format.Format) + " data is damaged";
    const std::string cutShort = "The " + std::string(format.Format) + " data is cut short";
    const struct {
      const char* Name;
      std::string Bytes;
      std::string Message;
    } cases[] = {
        {"cut at the middle", packed.substr(0, packed.size() / 2), cutShort},
        {"last byte missing", packed.substr(0, packed.size() - 1), cutShort},
        {"only the magic bytes", packed.substr(0, 10), cutShort},
        {"a byte changed", flipped, damaged},
        {"text after the end", packed + "C 1 2 3\nC 4 5 6\nC 7 8 9\n", damaged},
    };
    for (const auto& c : cases) {
      for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::string(format.Format) + ", " + c.Name + ", threads " + std::to_string(threads));
        const TOutcome o = ReadFile(folder.Write("input", c.Bytes), TParallel(threads), detail::TReadLayout{});
        EXPECT_EQ(o.Message, c.Message);
        EXPECT_GT(o.ErrorLine, 0);
        EXPECT_EQ(ReadBytes(c.Bytes, TParallel(threads), Layouts()[0]).Message, c.Message) << "memory";
      }
    }
  }
}

TEST(StreamInput, CompressionIsKnownByTheFirstBytesAlone) {
  using namespace std::string_literals;
  const struct {
    std::string Head;
    TCompression Expected;
  } cases[] = {
      {"\x1f\x8b\x08\0\0\0\0\0\0\x03"s, TCompression::Gzip},
      {"\xfd" "7zXZ\0\0\x04"s, TCompression::Xz},
      {"\x28\xb5\x2f\xfd\x24"s, TCompression::Zstd},
      {"\x50\x2a\x4d\x18\x04\0\0\0"s, TCompression::Zstd},  // a skippable frame first
      {"BZh91AY&SY"s, TCompression::Bzip2},
      {"BZh9\x17\x72\x45\x38\x50\x90"s, TCompression::Bzip2},  // an empty stream
      {"BZh9 1 2 3\n"s, TCompression::None},  // an atom named BZh9
      {"\x1f\x8b"s, TCompression::None},     // too short to be gzip
      {"3\nwater\n"s, TCompression::None},
      {""s, TCompression::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Head);
    EXPECT_EQ(CompressionOf(c.Head), c.Expected);
  }
}

// A FIFO is read to its end while a program writes into it, and is an empty
// input at once when none has it open for writing; a descriptor handed over
// inside a regular file is read from where it stands.
TEST(StreamInput, FifosAndDescriptorsReadToTheirEnd) {
  const testing::TTempFolder folder;
  const std::string text = Trajectory();
  const std::string fifo = folder.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    {
      // A reader of our own keeps what the writer wrote in the FIFO, however
      // soon the writer is done; it never reads.
      const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      {
        const TWriter writer(fd, text);
        EXPECT_EQ(ReadFile(fifo, TParallel(threads), Layouts()[0]), Reference(text));
      }
      ::close(keeper);
    }
    EXPECT_EQ(ReadFile(fifo, TParallel(threads), detail::TReadLayout{}), Reference(""));

    const std::string path = folder.Write("two.xyz", "C 9 9 9\n" + text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::lseek(fd, 8, SEEK_SET), 8);
    EXPECT_EQ(Outcome([&](TXyzReaderState& reader, TAtomStore& store) {
                ReadXyzAtomsFromDescriptor(fd, path, reader, store, '.', TParallel(threads));
              }),
              Reference(text));
    ::close(fd);
  }
}

// A writer that keeps the pipe open and goes quiet ends the read once the
// reader's patience is spent, at the line it was waiting for; what came
// before stays read.
TEST(StreamInput, AQuietWriterEndsTheReadAfterThePatience) {
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string lines = "2\n\nC 1 2 3\nH 1 2 3\n";
    ASSERT_EQ(::write(ends[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    const TOutcome o = Outcome([&](TXyzReaderState& reader, TAtomStore& store) {
      reader.StreamPatienceMs = 200;
      ReadXyzAtomsFromDescriptor(ends[0], "pipe", reader, store, '.', TParallel(threads));
    });
    ::close(ends[1]);
    ::close(ends[0]);
    EXPECT_EQ(o.Message, "No data came through the pipe for 1 second");
    EXPECT_EQ(o.ErrorLine, 5);
    EXPECT_EQ(o.Colors.size(), 2u);
  }
}

// A progress line counts against the input's size on disk: of a compressed
// input, the compressed bytes taken in.
TEST(StreamInput, BytesReadCountsTheInputsOwnBytes) {
  const testing::TTempFolder folder;
  folder.Write("plain.xyz", Trajectory());
  Shell(folder, "gzip -k plain.xyz");
  for (const char* name : {"plain.xyz", "plain.xyz.gz"}) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(name) + ", threads " + std::to_string(threads));
      std::atomic<std::uint64_t> bytesRead = 0;
      const TOutcome o = Outcome([&](TXyzReaderState& reader, TAtomStore& store) {
        reader.XyzFileName = folder.File(name);
        reader.BytesRead = &bytesRead;
        detail::ReadXyzAtoms(reader, store, '.', TParallel(threads), Layouts()[0]);
      });
      EXPECT_EQ(o, Reference(Trajectory()));
      EXPECT_EQ(bytesRead.load(), std::filesystem::file_size(folder.File(name)));
    }
  }
}

}  // namespace
}  // namespace vantrel
