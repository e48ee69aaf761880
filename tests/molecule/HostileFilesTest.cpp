// Files a user can point the open dialog at that are not the molecule they
// hoped for: huge, endless, binary, not files at all, gone, or changing under
// the reader. Each read must end, with a clear message or with the atoms the
// file validly holds. The big files are made here, in a private temporary
// folder, and removed again. VANTREL_HOSTILE_SCALE=sanitizer (set by the test
// script for the sanitizer build) makes them a fifth of the size.

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "core/Parallel.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/InputScale.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

using testing::RunInChild;
using testing::Scaled;
using testing::TChildResult;
using testing::TTempFolder;

// Writes `count` copies of `unit`, gathered into blocks of about 4 MB so a few
// hundred megabytes take well under a second.
void WriteRepeated(const std::string& path, std::string_view unit, std::int64_t count, std::string_view tail = {}) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  const std::int64_t perBlock = std::max<std::int64_t>(1, (std::int64_t{4} << 20) / static_cast<std::int64_t>(unit.size()));
  std::string block;
  for (std::int64_t i = 0; i < perBlock; ++i) block += unit;
  auto put = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  };
  for (std::int64_t left = count; left > 0; left -= perBlock) {
    put(std::string_view(block).substr(0, static_cast<std::size_t>(std::min(left, perBlock)) * unit.size()));
  }
  put(tail);
  ::close(fd);
}

struct TReadResult {
  bool Failed = false;
  std::string Message;
  std::int32_t AtomCount = 0;
};

// Every core, or what VANTREL_THREADS allows, as in the program.
const TParallel& EveryCore() {
  static const TParallel every;
  return every;
}

TReadResult Read(const std::string& path, TAtomStore& store) {
  TXyzReaderState reader;
  reader.XyzFileName = path;
  TReadResult result;
  try {
    ReadXyzAtoms(reader, store, '.', EveryCore());
  } catch (const TError& e) {
    result.Failed = true;
    result.Message = e.what();
  }
  result.AtomCount = store.AtomCount;
  return result;
}

// A writer process, killed and reaped when the test leaves its scope.
struct TStopWriter {
  explicit TStopWriter(pid_t pid) : Pid(pid) {}
  TStopWriter(const TStopWriter&) = delete;
  TStopWriter& operator=(const TStopWriter&) = delete;
  ~TStopWriter() {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }
  pid_t Pid;
};

// A file of unit written count times, then tail, loads with no error and
// holds atoms atoms.
void ExpectRepeatedLoads(std::string_view unit, std::int64_t count, std::string_view tail, std::int32_t atoms) {
  TTempFolder folder;
  const std::string path = folder.File("repeated.xyz");
  WriteRepeated(path, unit, count, tail);
  TAtomStore store;
  const TReadResult r = Read(path, store);
  EXPECT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(r.AtomCount, atoms);
}

// One of the forms the reader's messages take, ready to show.
bool IsReaderMessage(const std::string& m) {
  static constexpr std::string_view kFixed[] = {"File not found", "Invalid filename", "Too many open files",
                                                "File access denied", "Floating point overflow"};
  for (const std::string_view f : kFixed) {
    if (m == f) return true;
  }
  if (m.rfind("I/O error ", 0) == 0) {
    const std::string digits = m.substr(10);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  }
  constexpr std::string_view kNotANumber = "' is not a valid floating point value";
  return m.size() > kNotANumber.size() + 1 && m.front() == '\'' &&
         std::string_view(m).substr(m.size() - kNotANumber.size()) == kNotANumber;
}

std::int64_t StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

TEST(HostileFiles, LineWithoutBreakOf200MegabytesIsOneSkippedLine) {
  // "C 1 2 3 " over and over: one line of tens of millions of fields.
  ExpectRepeatedLoads("C 1 2 3 ", Scaled(200 << 20) / 8, {}, 0);
}

// Runs a read of path in a child of its own and returns its peak memory
// growth in kB (or -1 when the read did not give expectedAtoms without error).
std::int64_t PeakGrowthOfReadKb(const std::string& path, std::int32_t expectedAtoms, unsigned seconds) {
  const TChildResult child = RunInChild(
      [&](std::string& out) {
        std::ofstream("/proc/self/clear_refs") << "5";  // peak := current
        const std::int64_t before = StatusKilobytes("VmRSS");
        TAtomStore store;
        const TReadResult r = Read(path, store);
        out = std::to_string(StatusKilobytes("VmHWM") - before) + " " + r.Message;
        return !r.Failed && r.AtomCount == expectedAtoms ? 0 : 1;
      },
      seconds);
  if (child.TimedOut || child.ExitCode != 0) {
    ADD_FAILURE() << "read failed: " << (child.TimedOut ? "timed out" : child.Output);
    return -1;
  }
  return std::strtoll(child.Output.c_str(), nullptr, 10);
}

TEST(HostileFiles, TenMillionSkippedLinesKeepMemoryFlat) {
  TTempFolder folder;
  const std::string path = folder.File("five-fields.xyz");
  const std::int64_t lines = Scaled(10'000'000);
  WriteRepeated(path, "C 1.0 2.0 3.0 0.5\n", lines, "N 1 2 3\n");
  const std::int64_t growthKb = PeakGrowthOfReadKb(path, 1, 120);
  RecordProperty("PeakGrowthKb", std::to_string(growthKb));
  // The block buffer and the one atom's first allocation of the store; a
  // reader that kept anything per line would need hundreds of megabytes.
  EXPECT_LT(growthKb, 48 * 1024);
}

TEST(HostileFiles, SparseFileOfNulBytesKeepsMemoryFlat) {
  // A file with a hole and nothing else: all NUL bytes, no line feed, no disk.
  // A NUL ends a line's content, so nothing of it is kept.
  TTempFolder folder;
  const std::string path = folder.File("sparse.xyz");
  const std::int64_t bytes = Scaled(std::int64_t{1} << 30);
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    ::close(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t growthKb = PeakGrowthOfReadKb(path, 0, 120);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("PeakGrowthKb", std::to_string(growthKb));
  RecordProperty("MegabytesPerSecond", std::to_string(static_cast<long long>(static_cast<double>(bytes) / seconds / 1e6)));
  // Two window buffers; a reader that kept the line would need all of it.
  EXPECT_LT(growthKb, 64 * 1024);
}

// Lines of hundreds of megabytes in their first field: an atom's name, and
// one field alone. A name is read for its colour as it goes by and nothing of
// it is kept, so memory stays that of the windows whatever the line's length.
TEST(HostileFiles, HugeFirstFieldsKeepMemoryFlat) {
  TTempFolder folder;
  const std::int64_t fieldBytes = Scaled(std::int64_t{256} << 20);
  struct Case {
    const char* name;
    std::string tail;
    std::int32_t atoms;
    const char* property;
  };
  // "y" x N then "Fe": the name's colour comes from its last bytes.
  const Case cases[] = {
      {"a name", "Fe 1 2 3\nC 4 5 6\n", 2, "PeakGrowthKbHugeName"},
      {"a line of one field", "\nC 4 5 6\n", 1, "PeakGrowthKbHugeOneField"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = folder.File("huge-field.xyz");
    WriteRepeated(path, "y", fieldBytes, k.tail);
    const std::int64_t growthKb = PeakGrowthOfReadKb(path, k.atoms, 120);
    RecordProperty(k.property, std::to_string(growthKb));
    // Two window buffers; keeping the field would need all of it, or twice.
    EXPECT_LT(growthKb, 64 * 1024);
  }
  // The colour is the one the whole name gives: iron, from its last two bytes.
  const std::string path = folder.File("iron.xyz");
  WriteRepeated(path, "y", Scaled(std::int64_t{64} << 20), "Fe 1 2 3\n");
  TAtomStore store;
  ASSERT_FALSE(Read(path, store).Failed);
  ASSERT_EQ(store.AtomCount, 1);
  EXPECT_EQ(store.AtomColors[0], (TAtomColor{15, 230, 250}));
}

TEST(HostileFiles, TenMillionGarbageLinesAreSkipped) {
  // Lines of one, two, three and five fields, symbols and control bytes, and
  // comment-like text: none is an atom line, so only the last line counts.
  const std::string unit =
      "%$&!*garbage@@~~\n"
      "\x01\x02\x7f\xff\xfe\n"
      "one two\n"
      "\t\"unclosed quote 1 2 3\n"
      "x 1 2 3 4 5 6\n"
      "\"a\"\"b\"\"c\"\"d\"e\n"
      "C 1 2\r\r\r\n"
      "  #  N 1 2 3\n"
      "\n"
      "\x0b\x0c\n";
  ExpectRepeatedLoads(unit, Scaled(1'000'000), "Fe 1 2 3", 1);
}

TEST(HostileFiles, BinaryDataEndsCleanly) {
  // Each of these streams has a Ctrl-Z at the start of a line within its first
  // 60 kB, which ends the input; no line before it is four fields ending in
  // three numbers, so no atom is kept. Three meet a four-field line whose
  // number does not convert first; seed 2 reaches its Ctrl-Z without one.
  struct TCase {
    std::uint32_t Seed;
    bool Fails;
  };
  TTempFolder folder;
  const std::string path = folder.File("binary.xyz");
  for (const auto [seed, fails] : {TCase{1, true}, TCase{2, false}, TCase{3, true}, TCase{4, true}}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::string bytes(static_cast<std::size_t>(Scaled(8 << 20)), '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    { std::ofstream(path, std::ios::binary) << bytes; }
    TAtomStore store;
    const TReadResult r = Read(path, store);
    EXPECT_EQ(r.Failed, fails) << r.Message;
    EXPECT_TRUE(!r.Failed || IsReaderMessage(r.Message)) << r.Message;
    EXPECT_EQ(r.AtomCount, 0);
  }
}

TEST(HostileFiles, ThingsThatAreNotFilesAreRefusedAtOnce) {
  TTempFolder folder;
  const std::string fifo = folder.File("no-writer.xyz");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO with no writer has no data and may read as empty; a folder cannot
  // be read at all; /dev/zero would fill memory with one endless line.
  struct TCase {
    const char* Name;
    std::string Path;
    bool MustFail;
  };
  const TCase cases[] = {
      {"a folder", folder.File(""), true},
      {"a FIFO with no writer", fifo, false},
      {"a device that never ends", "/dev/zero", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TChildResult child = RunInChild(
        [&](std::string& out) {
          TAtomStore store;
          const TReadResult r = Read(c.Path, store);
          out = r.Failed ? r.Message : "(no error)";
          const bool failedCleanly = r.Failed && IsReaderMessage(r.Message);
          return (failedCleanly || (!c.MustFail && !r.Failed)) && r.AtomCount == 0 ? 0 : 1;
        },
        20);
    EXPECT_FALSE(child.TimedOut) << "the read did not end";
    EXPECT_EQ(child.ExitCode, 0) << "message: " << child.Output;
  }
}

TEST(HostileFiles, FileRemovedAfterTheDialogIsNotFound) {
  TTempFolder folder;
  const std::string path = folder.File("gone.xyz");
  { std::ofstream(path) << "C 1 2 3\nH 4 5 6\n"; }
  TXyzReaderState reader;
  reader.XyzFileName = path;  // what the open dialog leaves
  ASSERT_EQ(::unlink(path.c_str()), 0);
  TAtomStore store;
  AddAtom(store, "stale", 1, 2, 3);
  try {
    ReadXyzAtoms(reader, store, '.', EveryCore());
    FAIL() << "a removed file was read";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
  EXPECT_EQ(store.AtomCount, 0);
}

TEST(HostileFiles, LinesAcrossReadBlocksReadAsFromMemory) {
  // The file is read in blocks; a terminator, a Ctrl-Z, a quote or a NUL
  // that straddles a block boundary must read exactly as the same bytes in
  // memory do. Each pattern is placed at every shift across a few likely
  // block sizes.
  TTempFolder folder;
  const std::string path = folder.File("blocks.xyz");
  const std::string_view patterns[] = {
      "C 1 2 3\r\n", "\x1a" "C 1 2 3\n", "N 1 2 3\rH 4 5 6\n", std::string_view("\"O\" 7 8\0 9\n", 12),
      "Fe 1 2 3 4\n", "C 1 2 x\n", "\r\r\n",
  };
  for (const std::size_t boundary : {std::size_t{1} << 16, std::size_t{1} << 20}) {
    const std::string atomLines = "C 0 0 0\nC 0 0 0\n";
    for (const std::string_view pattern : patterns) {
      for (std::size_t shift = 0; shift <= pattern.size(); ++shift) {
        SCOPED_TRACE(::testing::Message() << "boundary " << boundary << " pattern " << ::testing::PrintToString(pattern)
                                        << " shift " << shift);
        // Two atom lines, then a comment that ends just where the pattern starts.
        const std::size_t start = boundary - shift;
        std::string bytes = atomLines;
        bytes += '#';
        bytes.append(start - bytes.size() - 1, 'x');
        bytes.back() = '\n';
        bytes += pattern;
        bytes += "H 1 2 3\n";
        { std::ofstream(path, std::ios::binary) << bytes; }

        TAtomStore fromFile;
        const TReadResult file = Read(path, fromFile);
        TAtomStore fromMemory;
        TXyzReaderState reader;
        TReadResult memory;
        try {
          ReadXyzAtomsFromBytes(bytes, reader, fromMemory, '.', EveryCore());
        } catch (const TError& e) {
          memory.Failed = true;
          memory.Message = e.what();
        }
        ASSERT_EQ(file.Message, memory.Message);
        ASSERT_EQ(fromFile.AtomCount, fromMemory.AtomCount);
        for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(fromFile.AtomCount); ++i) {
          ASSERT_EQ(fromFile.AtomCoords[i], fromMemory.AtomCoords[i]) << "entry " << i;
        }
      }
    }
  }
}

TEST(HostileFiles, FileChangingWhileReadEndsCleanly) {
  // A child truncates the file, rewrites it and appends to it over and over
  // while the reader goes through it: the read sees lines cut anywhere, holes
  // and an end that moves, and must still end with atoms or a clear message.
  TTempFolder folder;
  const std::string path = folder.File("changing.xyz");
  const std::string unit = "C 1.5 -2.25 3.125\n";
  const std::int64_t lines = Scaled(2'000'000);
  WriteRepeated(path, unit, lines);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::alarm(60);
    std::mt19937 random(7);
    const int fd = ::open(path.c_str(), O_WRONLY);
    for (int i = 0;; ++i) {
      const auto size = static_cast<off_t>(random() % static_cast<std::uint32_t>(lines * 18));
      if (::ftruncate(fd, size) != 0) ::_exit(1);
      if (i % 2 == 0) {
        (void)!::pwrite(fd, unit.data(), unit.size(), size + static_cast<off_t>(random() % 4096));
      } else {
        (void)!::write(fd, unit.data(), unit.size());  // at the old offset: past the end leaves a hole
      }
      ::usleep(200);
    }
  }
  ASSERT_GT(writer, 0);
  const TStopWriter stopWriter{writer};
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TAtomStore store;
    const TReadResult r = Read(path, store);
    EXPECT_TRUE(!r.Failed || IsReaderMessage(r.Message)) << r.Message;
    // What holds however the reads and the writer interleave: no more atoms
    // than the largest file could hold (8 bytes per line at least), every name
    // made of the pattern's bytes (so carbon, or no element at all), and every
    // coordinate a finite number.
    ASSERT_LE(r.AtomCount, (lines * 18 + 4096 + 18) / 8 + 1);
    for (std::int32_t i = 0; i < r.AtomCount; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const TAtomColor color = store.AtomColors[at];
      ASSERT_TRUE(color == (TAtomColor{210, 190, 80}) || color == kUnmatchedColor) << "atom " << i;
      for (std::size_t axis = 0; axis < 3; ++axis) ASSERT_TRUE(std::isfinite(store.AtomCoords[3 * at + axis]));
    }
  }
}

TEST(HostileFiles, FileGrowingWhileReadEndsAtItsSizeWhenOpened) {
  // A writer starts appending the moment the reader first reads, and goes on
  // faster than any reader: the read must end with the lines the file had
  // when it was opened, never with the writer's.
  TTempFolder folder;
  const std::string path = folder.File("growing.xyz");
  const std::int64_t lines = Scaled(4'000'000);
  WriteRepeated(path, "C 1 2 3\n", lines);
  const int notify = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(notify, 0);
  ASSERT_GE(::inotify_add_watch(notify, path.c_str(), IN_ACCESS), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::alarm(60);
    char event[sizeof(inotify_event) + 256];
    if (::read(notify, event, sizeof event) <= 0) ::_exit(1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    std::string block;
    for (int i = 0; i < 65536; ++i) block += "H 4 5 6\n";
    // At most 1 GB, then it waits to be stopped.
    for (int i = 0; i < 2048; ++i) (void)!::write(fd, block.data(), block.size());
    ::pause();
    ::_exit(0);
  }
  ::close(notify);
  ASSERT_GT(writer, 0);
  const TStopWriter stopWriter{writer};
  TAtomStore store;
  const TReadResult r = Read(path, store);
  EXPECT_FALSE(r.Failed) << r.Message;
  ASSERT_EQ(r.AtomCount, lines);
  for (std::int32_t i = 0; i < r.AtomCount; ++i) {
    ASSERT_EQ(store.AtomCoords[3 * static_cast<std::size_t>(i)], 1.0f) << "atom " << i << " is the writer's";
  }
}

}  // namespace
}  // namespace vantrel
