// The reader cuts its input into windows and pieces and, with threads, parses
// the pieces side by side. Whatever the cuts and the number of threads, a
// read must leave exactly what one window read on one thread leaves: atoms
// and colours, the first error and its line, frames, the last field count.
// Run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Parallel.h"
#include "molecule/AtomStore.h"
#include "molecule/XyzReader.h"
#include "tests/molecule/ReadOutcome.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

using TOutcome = testing::TReadOutcome;

// Reads bytes from memory, or from path when it is not empty, into a store
// that held 3 atoms before (so stale entries and the unmatched flag are
// where an earlier load left them).
TOutcome Read(const std::string& bytes, const std::string& path, const TParallel& parallel,
              const detail::TReadLayout& layout, bool unmatchedBefore = false, bool recordNames = true,
              const TColumnChoice& columns = {}) {
  TAtomStore store;
  for (int i = 0; i < 3; ++i) AddAtom(store, "stale", 9, 9, 9);
  store.UnmatchedElement = unmatchedBefore;
  TXyzReaderState reader;
  reader.RecordFrames = true;
  reader.RecordNames = recordNames;
  reader.FieldCount = 77;
  reader.XyzFileName = path;
  reader.Columns = columns;
  return testing::ReadOutcome(
      reader, store,
      [&] {
        if (path.empty()) {
          detail::ReadXyzAtomsFromBytes(bytes, reader, store, '.', parallel, layout);
        } else {
          detail::ReadXyzAtoms(reader, store, '.', parallel, layout);
        }
      },
      3);
}

// The bytes of a literal that holds NULs, all of them.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Inputs whose lines, quotes, CR LFs, NULs and Ctrl-Zs land on every side of
// a boundary when windows and pieces are a few bytes long.
std::vector<std::string> TrickyInputs() {
  return {
      "3\nwater\nO 0 0 0\nH 0.75 0.5 0\nH -0.75 0.5 0\n",
      "C 1 2 3\r\nH 4 5 6\r\n\r\nN 7 8 9\r\n",
      "N 1 2 3\r4\nC 1 2 3\rH 4 5 6\r\nO 1\r.5 2 3\n",
      Bytes("C 1 2 3\0 9\nH 4\0 5 6 7\n\0O 7 8 9\nN \"a\0 b\" 1 2 3\n"),
      "C 1 2 3\n\x1a\nH 4 5 6\n\x1aN 7 8 9\nO bad x y\n",
      "\"C A\" \"1\" 2 3\n\"ab\"1 2 3\n\"x\"\"y\" 4 5 6\n\"\" 7 8 9\n\"\t\" \"-1\" \" 2 \" 0\nZ 1 2 \"3\n",
      "\tC\t1\t2\t3  \n   \n\t\n# H 1 2 3\nH 4 5 6",
      // The first error early, valid lines after it.
      "C 1 2 3\nH 1 x 3\nO 1 2 3\nN 4 5 6\nC 7 8 9\nH 1 2 3\n",
      "C 1 2 3\nC 1 1e39 0\nC 1 2 3\nC 1 2 3\n",
      // Frames and titles that are step numbers, across any cut.
      "2\n1500\nC 0 0 0\nH 1 0 0\n1\n1600\nO 0 0 1\n3\n\nN 0 0 0\nN 1 0 0\nN 2 0 0\n1\n",
      "1\n2\n3\n4\n5\nC 0 0 0\n6\n7\nH 0 0 0\n8\n",
      "C 0 0 0\n7\n7\n7\n7\n7\n7\nH 0 0 0\n\"7\"\n7\r\n \t7\n",
      // Unclosed quotes whose trailing blanks are trimmed, or kept by a byte after a NUL.
      Bytes("C 1 2 \"3  \t\nX \"a \0 1 2 3\nY 1 2 \"4 \0 x\nZ 1 2 \"5 \0\t \n"),
      "Fe 1 2 3 4\nXe 1 2 3\nHN 1 2 3\nsI 1 2 3\nNaCl 1 2 3\n\"\"\"\" 1 2 3\n",
      "C 1 2 3\n" + std::string(70, 'y') + "\n\"" + std::string(40, ' ') + "C\" 1 2 3\n" + std::string(90, '9') +
          "\nH 1 2 " + std::string(50, '1') + "\n",
      "a b c d e f g h\n\"a\" \"b\" \"c\" \"d\" \"e\"\nC 1 2 3 \"\n\"a\"\"\"\"b\" 1 2 3\n",
      "",
      "\n\n\n",
      "\x1a",
      "C 1 2 3",
  };
}

TEST(ReaderThreads, EveryCutReadsAsOneWindowOnOneThread) {
  const TParallel one(1);
  const TParallel three(3);
  const detail::TReadLayout whole{};
  for (const std::string& bytes : TrickyInputs()) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const TOutcome expected = Read(bytes, "", one, whole);
    TOutcome withoutNames = expected;
    withoutNames.Names.clear();
    const testing::TTempFolder folder;
    const std::string path = folder.Write("input.xyz", bytes);
    for (const std::size_t window : {1, 2, 3, 5, 8, 13, 33, 100}) {
      for (const std::size_t piece : {1, 2, 7, 40}) {
        for (const TParallel* parallel : {&one, &three}) {
          const detail::TReadLayout layout{window, window, piece, 1 + window % 5, 0};
          SCOPED_TRACE(::testing::Message() << "window " << window << " piece " << piece << " threads "
                                          << parallel->Threads());
          ASSERT_EQ(Read(bytes, "", *parallel, layout), expected) << "from memory";
          ASSERT_EQ(Read(bytes, path, *parallel, layout), expected) << "from the file";
          ASSERT_EQ(Read(bytes, "", *parallel, layout, false, false), withoutNames) << "names not recorded";
        }
      }
    }
  }
}

// By columns a piece parsed ahead guesses that its first line is no title and
// the layout its lines have; every cut must undo a wrong guess.
TEST(ReaderThreads, ColumnsReadAsOneWindowOnOneThread) {
  const TParallel one(1);
  const TParallel three(3);
  const std::string properties = "Properties=species:S:1:pos:R:3:f:R:1";
  const std::vector<std::string> inputs = {
      "2\n" + properties + "\nC 1 2 3 4\nH 1 2 3\n2\n" + properties + "\nO 3 2 1 0\nN 4 5 6 7\n",
      // Layouts changing frame by frame, a frame without Properties, titles of one field.
      "1\nProperties=pos:R:3:species:S:1\n1 2 3 C\n1\n7\nH 4 5 6\nC 1 2 3\n1\n" + properties +
          "\nN 1 2 3 9\n2\n\n\nO 1 1 1\n1\nProperties=species:S:1\nC 1 2 3\n",
      // Count lines one after another, a title that is a count, a comment as title.
      "1\n1\n1\n1\nC 1 2 3 4 5\n3\n# Properties=x\nC 1 2 3 4\n\"1\"\n\"2\"\n\"C\" 1 2 \"3\" 4\n",
      "3\n" + properties + " pbc=\"F F F\"\nC 1 2 x 4\nH 1 2 3 4\n",
      "1\n" + std::string(60, 'L') + " " + properties + "\nC 1 2 3 4\n\x1a\n1\n\nC 1 2 3\n",
  };
  const TColumnChoice choices[] = {{TColumnChoice::TKind::Auto, {}}, {TColumnChoice::TKind::Fixed, {1, 2, 3, 4}},
                                   {TColumnChoice::TKind::Fixed, {4, 1, 2, 3}}};
  for (const std::string& bytes : inputs) {
    for (const TColumnChoice& columns : choices) {
      SCOPED_TRACE(::testing::PrintToString(bytes) + " by " + ColumnChoiceText(columns));
      const TOutcome expected = Read(bytes, "", one, detail::TReadLayout{}, false, true, columns);
      const testing::TTempFolder folder;
      const std::string path = folder.Write("input.xyz", bytes);
      for (const std::size_t window : {1, 2, 5, 13, 33, 100}) {
        for (const std::size_t piece : {1, 2, 7, 40}) {
          for (const TParallel* parallel : {&one, &three}) {
            const detail::TReadLayout layout{window, window, piece, 1 + window % 5, 0};
            SCOPED_TRACE(::testing::Message() << "window " << window << " piece " << piece << " threads "
                                            << parallel->Threads());
            ASSERT_EQ(Read(bytes, "", *parallel, layout, false, true, columns), expected) << "from memory";
            ASSERT_EQ(Read(bytes, path, *parallel, layout, false, true, columns), expected) << "from the file";
          }
        }
      }
    }
  }
}

// A read over a store whose unmatched flag an earlier step left set: the
// first atom takes the unmatched colour and the flag is cleared, as adding
// the atoms one by one does; with no atoms the flag stays.
TEST(ReaderThreads, UnmatchedFlagLeftSetEndsAsAddingOneByOne) {
  const TParallel three(3);
  const detail::TReadLayout small{4, 4, 3, 2, 0};
  const TOutcome some = Read("# x\nC 1 2 3\nH 1 2 3\n", "", three, small, true);
  EXPECT_EQ(some.Colors[0], kUnmatchedColor);
  EXPECT_EQ(some.Colors[1], (TAtomColor{120, 250, 90}));
  EXPECT_FALSE(some.UnmatchedElement);
  const TOutcome none = Read("# x\n1 2 3\n", "", three, small, true);
  EXPECT_TRUE(none.UnmatchedElement);
}

// Random atom files with an error or a Ctrl-Z somewhere, random cuts, each
// read by every column choice.
TEST(ReaderThreads, RandomFilesAndCuts) {
  const TParallel one(1);
  const TParallel four(4);
  std::mt19937 random(11);
  const char* const lines[] = {"C 1.5 -2 3\n", "H 0 0 0\r\n", "2\n", "title\n", "# c\n", "\n", "O 1 2 3 4\n",
                               "\"N\" \"1\" 2 3\n", "Fe 1 2\r3\n", "Properties=species:S:1:pos:R:3:q:R:1\n"};
  // Read by the viewer's rule, by each frame's Properties, by named fields.
  const TColumnChoice choices[] = {{}, {TColumnChoice::TKind::Auto, {}}, {TColumnChoice::TKind::Fixed, {2, 3, 4, 1}}};
  for (int round = 0; round < 300; ++round) {
    const TColumnChoice& columns = choices[round % 3];
    std::string bytes;
    const int count = static_cast<int>(random() % 300);
    for (int i = 0; i < count; ++i) bytes += lines[random() % std::size(lines)];
    if (random() % 3 == 0) bytes.insert(random() % (bytes.size() + 1), random() % 2 ? "\n\x1a" : "\nC x 0 0\n");
    SCOPED_TRACE(round);
    const TOutcome expected = Read(bytes, "", one, detail::TReadLayout{}, false, true, columns);
    const std::size_t window = 1 + random() % 200;
    const detail::TReadLayout layout{window, window, 1 + random() % 60, 1 + random() % 50, 0};
    ASSERT_EQ(Read(bytes, "", four, layout, false, true, columns), expected);
    const testing::TTempFolder folder;
    const std::string path = folder.Write("input.xyz", bytes);
    ASSERT_EQ(Read(bytes, path, four, layout, false, true, columns), expected);
  }
}

TEST(ReaderThreads, BoundsOfSlicesAreTheBoundsOfTheAtoms) {
  // 3,000,000 atoms in [-1, 1) with planted extremes; signed zeros where the
  // visiting order decides which one is kept.
  constexpr std::int32_t kAtoms = 3'000'000;
  TAtomStore store;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> within(-1.0f, 1.0f);
  for (std::int32_t i = 0; i < kAtoms; ++i) AddAtom(store, "C", within(random), within(random), within(random));
  const auto set = [&](std::int32_t atom, int axis, float value) {
    store.AtomCoords[3 * static_cast<std::size_t>(atom) + static_cast<std::size_t>(axis)] = value;
  };
  set(2'999'999, 0, -7.0f);
  set(1'234'567, 0, 8.0f);
  set(17, 1, -6.5f);
  set(2'500'000, 1, 6.25f);
  // z: all of [-1, 1) squeezed up, so 0 is the minimum and the zeros compete.
  for (std::int32_t i = 0; i < kAtoms; ++i) {
    float& z = store.AtomCoords[3 * static_cast<std::size_t>(i) + 2];
    z = std::fabs(z) + 1.0f;
  }
  set(0, 2, 1.5f);
  set(600'000, 2, -0.0f);
  set(2'000'000, 2, 0.0f);  // visited first (from the last atom down): kept
  set(100, 2, 2.0f);
  set(99, 2, 2.0f);
  const TParallel four(4);
  ComputeBounds(store, four);
  const TBounds b = store.Bounds;
  EXPECT_EQ(b.XMin, -7.0f);
  EXPECT_EQ(b.XMax, 8.0f);
  EXPECT_EQ(b.YMin, -6.5f);
  EXPECT_EQ(b.YMax, 6.25f);
  EXPECT_EQ(b.ZMin, 0.0f);
  EXPECT_FALSE(std::signbit(b.ZMin));
  EXPECT_EQ(b.ZMax, 2.0f);
  // Atom 0 is the seed: a minimum it shares is its own.
  set(0, 2, -0.0f);
  ComputeBounds(store, four);
  EXPECT_TRUE(std::signbit(store.Bounds.ZMin));
}

// The count a progress line reads ends at the input's size, however the
// input was cut: lines longer than a window included, and no final newline.
TEST(ReaderThreads, BytesReadEndsAtTheInputsSize) {
  const TParallel one(1), three(3);
  const std::string inputs[] = {
      "2\n\nC 0 0 0\nH 1 0 0\n",
      "C 0 0 0\r\n# " + std::string(300, 'x') + "\nH 1 2 3",
      "",
  };
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 20)));
    const testing::TTempFolder folder;
    const std::string path = folder.Write("input.xyz", bytes);
    for (const std::size_t window : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{8} << 20}) {
      for (const TParallel* parallel : {&one, &three}) {
        for (const bool fromFile : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "window " << window << " threads " << parallel->Threads() << " file "
                                          << fromFile);
          TAtomStore store;
          TXyzReaderState reader;
          std::atomic<std::uint64_t> bytesRead{0};
          reader.BytesRead = &bytesRead;
          reader.XyzFileName = path;
          const detail::TReadLayout layout{window, window, 5, 3, 0};
          if (fromFile) {
            detail::ReadXyzAtoms(reader, store, '.', *parallel, layout);
          } else {
            detail::ReadXyzAtomsFromBytes(bytes, reader, store, '.', *parallel, layout);
          }
          EXPECT_EQ(bytesRead.load(), bytes.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
