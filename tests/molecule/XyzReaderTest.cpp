/*
 * Checks how XYZ text becomes atoms: splitting lines into fields, converting and storing
 * coordinates, finding frames and line numbers, and reserving memory. Small helpers run one read
 * over a new reader state and store, turn a raised error into its message, and copy the stored
 * atoms into a form that compares and prints. Where the route must make no difference, the same
 * bytes are read from a file and from memory. Atoms stored before an error stay in the result, so
 * the tests check message and atoms together.
 */
#include "molecule/XyzReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/Error.h"
#include "core/Parallel.h"
#include "core/NumberText.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

using testing::MessageOf;
using testing::ReadFileBytes;
using testing::TTempFolder;

// An atom as the tests compare it. Equality leaves Name out, since atoms copied from a store have
// an empty one; the colour stands in for it, so two names that share a colour compare equal.
struct TAtom {
  std::string Name;  // only for the trace; the store keeps colours, not names
  float X, Y, Z;
  TAtomColor Color;
  friend bool operator==(const TAtom& a, const TAtom& b) {
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.Color == b.Color;
  }
};

std::ostream& operator<<(std::ostream& out, const TAtom& atom) {
  // The unary plus promotes a colour channel to int, so that a byte-sized channel prints as a
  // number and not as a character.
  return out << atom.Name << " (" << atom.X << ", " << atom.Y << ", " << atom.Z << ") rgb("
             << +atom.Color.R << ", " << +atom.Color.G << ", " << +atom.Color.B << ")";
}

// Builds an expected atom. The colour is looked up from the name, so a test row gives a name and
// never spells out a colour.
TAtom Atom(const std::string& name, float x, float y, float z) { return {name, x, y, z, AtomColorOf(name)}; }

// Copies the stored atoms out in order. The loop is bound by AtomCount, because AtomCapacity may
// be larger than the number of atoms read.
std::vector<TAtom> AtomsOf(const TAtomStore& store) {
  std::vector<TAtom> atoms;
  for (std::int32_t i = 0; i < store.AtomCount; ++i) {
    // Coordinates lie flat, three to an atom: atom 2 takes elements 6, 7 and 8. Widening the index
    // first keeps 3 * at out of 32-bit arithmetic.
    const auto at = static_cast<std::size_t>(i);
    atoms.push_back({"", store.AtomCoords[3 * at], store.AtomCoords[3 * at + 1],
                     store.AtomCoords[3 * at + 2], store.AtomColors[at]});
  }
  return atoms;
}

std::string Fixture(const std::string& name) { return std::string(VANTREL_TEST_DATA) + "/fixtures/" + name; }

// What one read leaves. Message is empty when nothing was raised; Atoms then holds the whole
// input, otherwise the atoms stored before the error. Reader is kept so that tests can look at
// FieldCount and LineFields afterwards.
struct TReadResult {
  std::vector<TAtom> Atoms;
  std::string Message;
  TXyzReaderState Reader;
};

// Built at the first call and shared from then on, so the returned reference stays valid for the
// tests that keep its address.
const TParallel& OneThread() {
  static const TParallel one(1);
  return one;
}

TReadResult ReadBytes(const std::string& bytes, char separator = '.') {
  TReadResult result;
  TAtomStore store;
  // The error is caught here and kept as text, so the line below still runs and collects the atoms
  // stored before it.
  result.Message = MessageOf([&] { ReadXyzAtomsFromBytes(bytes, result.Reader, store, separator, OneThread()); });
  result.Atoms = AtomsOf(store);
  return result;
}

TReadResult ReadFile(const std::string& path, char separator = '.') {
  TReadResult result;
  TAtomStore store;
  // The file route takes its path from the reader state, so the name must be set before the call.
  result.Reader.XyzFileName = path;
  result.Message = MessageOf([&] { ReadXyzAtoms(result.Reader, store, separator, OneThread()); });
  result.Atoms = AtomsOf(store);
  return result;
}

TEST(SplitFields, CutsTrimmedLineByBlankRunsQuotesAndNul) {
  struct TCase {
    // A std::string and not a C string, because some rows hold NUL bytes; those rows pass their
    // length explicitly, or the text would end at the first NUL.
    std::string Line;
    std::vector<std::string> Fields;
  };
  const TCase cases[] = {
      {"", {}},
      {" \t\x01\x1f ", {}},
      {"C 1 2 3", {"C", "1", "2", "3"}},
      {"\t C\t\t1 \x01 2\x7f 3 \t", {"C", "1", "2\x7f", "3"}},
      {"\xc3\xa9 \xff", {"\xc3\xa9", "\xff"}},  // bytes above 127 are field bytes
      {"\"C A\" \"1\"", {"C A", "1"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"ab\"\"cd\"", {"ab\"cd"}},
      {"\"\"\"\"", {"\""}},
      {"\"\" x", {"", "x"}},
      {"\"\"", {""}},
      {"ab\"cd\" e", {"ab\"cd\"", "e"}},  // a quote inside a plain field is ordinary
      {"x \"open to the end  ", {"x", "open to the end"}},
      {"x \"open \"\"with\"\" quotes", {"x", "open \"with\" quotes"}},
      {"\"a\"\"", {"a\""}},  // doubled quote at the end of an unclosed field
      {"\"tab\tin\" 1", {"tab\tin", "1"}},
      {std::string("C 1\0 2 3", 8), {"C", "1"}},
      {std::string("\"a\0b\" c", 7), {"a"}},  // the NUL ends the line even inside quotes
      {std::string("\0 C", 3), {"C"}},       // a leading NUL is trimmed first
  };
  TXyzReaderState reader;
  // Six leftovers are more than any row yields, so the first row, an empty line, already shows
  // that old fields are dropped. The same reader then serves all rows, and each must also clear
  // what the row before it left.
  reader.LineFields = {"stale", "stale", "stale", "stale", "stale", "stale"};
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Line);
    SplitFields(row.Line, reader);
    EXPECT_EQ(reader.LineFields, row.Fields);
    EXPECT_EQ(reader.FieldCount, static_cast<std::int32_t>(row.Fields.size()));
  }
}

// The reader splits plain short lines by a faster route than SplitFields; on
// random lines near that route's limits both must agree on everything.
TEST(ReadXyzAtoms, SplitsEveryLineLikeSplitFields) {
  const std::vector<std::string> names = {"C", "Fe", "\"a b\"", "x\"y", "\"\"", "#", "\xff", "H1", "1"};
  const std::vector<std::string> numbers = {"1", "-2.5", "3e1", "\"4\"", "1.5", "7", "\"5", ".5", "+0", "x"};
  // The NUL must stay the last entry: the picks for the start and the end of a line use size() - 1
  // to leave it out, and only the picks between fields can reach it.
  const std::vector<std::string> separators = {" ", "\t", "  ", "\x01", "\r", " \r ", std::string(1, '\0')};
  // A fixed seed makes each run test the same lines. The standard fixes the output of mt19937 but
  // not that of its distributions, hence the plain remainder in pick.
  std::mt19937 random(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 5000; ++round) {
    std::string line;
    if (pick(4) == 0) line += separators[pick(separators.size() - 1)];
    // Two rounds in three ask for four fields, the number that makes an atom; the others ask for
    // one to six. Quotes, CRs and NULs can still change how many fields the line really has.
    const std::size_t fieldCount = 1 + (pick(3) == 0 ? pick(6) : 3);
    for (std::size_t f = 0; f < fieldCount; ++f) {
      // Mostly a single space. A lone CR joins its neighbours, because it is dropped before the
      // split: "C", CR, "1" becomes the one field "C1".
      if (f > 0) line += separators[pick(8) == 0 ? pick(separators.size()) : 0];
      // Padding digits move the line across the 16-byte chunks and the 64-byte limit.
      line += f == 0 ? names[pick(names.size())] : pick(3) == 0 ? std::string(1 + pick(30), '1') : numbers[pick(numbers.size())];
    }
    if (pick(4) == 0) line += separators[pick(separators.size() - 1)];

    // The reference: drop CRs, skip blank and "#" lines, split, convert.
    std::string withoutCr;
    for (const char c : line) {
      if (c != '\r') withoutCr += c;
    }
    TXyzReaderState expected;
    std::vector<TAtom> expectedAtoms;
    std::string expectedMessage;
    // Split before the check for comments, so the count set here may have to be taken back below.
    SplitFields(withoutCr, expected);
    // The cast matters where char is signed: the name "\xff" would otherwise be negative and pass
    // for a blank.
    const auto firstByte = std::find_if(withoutCr.begin(), withoutCr.end(),
                                        [](char c) { return static_cast<unsigned char>(c) > 32; });
    // The test for the end comes first, as there is no byte to look at in a blank line. A comment
    // is never split by the reader, so its count stays at the 0 of a new state.
    if (firstByte == withoutCr.end() || *firstByte == '#') {
      expected.FieldCount = 0;  // never split
    } else if (expected.FieldCount == 4) {
      // Converting x, y and z in this order makes the first bad field the one named in the
      // message. The atom is added only after all three succeed, so a failing line expects no
      // atom. Lines with other field counts expect neither atom nor message.
      expectedMessage = MessageOf([&] {
        const auto& f = expected.LineFields;
        const float x = TextToSingle(f[1], '.');
        const float y = TextToSingle(f[2], '.');
        const float z = TextToSingle(f[3], '.');
        expectedAtoms.push_back(Atom(f[0], x, y, z));
      });
    }
    // Once the line ends with the input, once more bytes follow it. The added comment line must
    // not disturb FieldCount, which still tells of the line before.
    for (const std::string& bytes : {line, line + "\n# more bytes after the line\n"}) {
      SCOPED_TRACE(::testing::PrintToString(bytes));
      const TReadResult result = ReadBytes(bytes);
      ASSERT_EQ(result.Reader.FieldCount, expected.FieldCount);
      ASSERT_EQ(result.Message, expectedMessage);
      ASSERT_EQ(result.Atoms, expectedAtoms);
    }
  }
}

// Each fixture is read from its file and from memory; both give the same atoms.
TEST(ReadXyzAtoms, FixturesWhereTheBytesMatter) {
  struct TCase {
    const char* File;
    std::vector<TAtom> Atoms;
  };
  const TCase cases[] = {
      {"crlf.xyz", {Atom("O", 0, 0, 0.5f), Atom("H", 1, -2, 3)}},
      // "N 1 2 3\r4" is "N 1 2 34"; the other line joins into seven fields.
      {"lone-cr.xyz", {Atom("N", 1, 2, 34)}},
      {"nul.xyz", {Atom("C", 1, 2, 3), Atom("O", 7, 8, 9)}},
      // Only a Ctrl-Z at the very start of a line ends the input; the bad line after it is never read.
      {"ctrl-z.xyz", {Atom("C", 1, 2, 3), Atom("H", 4, 5, 6)}},
      {"quotes.xyz",
       {Atom("C A", 1, 2, 3), Atom("ab", 1, 2, 3), Atom("x\"y", 4, 5, 6), Atom("", 7, 8, 9),
        Atom("\t", -1, 2, 0), Atom("Z", 1, 2, 3)}},
      {"tabs-no-final-newline.xyz", {Atom("C", 1, 2, 3), Atom("H", 4, 5, 6)}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.File);
    const TReadResult fromFile = ReadFile(Fixture(row.File));
    EXPECT_EQ(fromFile.Message, "");
    EXPECT_EQ(fromFile.Atoms, row.Atoms);
    // A finished read leaves no field texts behind, while FieldCount keeps the count of the last
    // line split.
    EXPECT_TRUE(fromFile.Reader.LineFields.empty());
    const TReadResult fromBytes = ReadBytes(ReadFileBytes(Fixture(row.File)));
    EXPECT_EQ(fromBytes.Message, "");
    EXPECT_EQ(fromBytes.Atoms, row.Atoms);
  }
}

TEST(ReadXyzAtoms, LineRulesAndErrors) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    char Separator;
    std::vector<TAtom> Atoms;
    std::string Message;
  };
  const std::string nineAtoms = "C 0 0 0\nC 1 0 0\nC 2 0 0\nC 3 0 0\nC 4 0 0\nC 5 0 0\nC 6 0 0\nC 7 0 0\nC 8 0 0\n";
  std::vector<TAtom> nine;
  // The nine atoms that must survive when the tenth atom line fails; they differ in x, so a lost
  // or repeated one shows.
  for (int i = 0; i < 9; ++i) nine.push_back(Atom("C", static_cast<float>(i), 0, 0));
  // Some rows pin behaviour that may surprise. A title of exactly four words is taken for an atom
  // line, so "water at room temperature" fails at "at", its x field. Only a "#" before any other
  // non-blank byte makes a comment, so "C#" is a name. "1e" reads as 1 and "." as 0, while 1e39
  // exceeds the range of a float.
  const TCase cases[] = {
      {"standard file", "3\nwater molecule\nO 0 0 0\nH 0.75 0.5 0\nH -0.75 0.5 0\n", '.',
       {Atom("O", 0, 0, 0), Atom("H", 0.75f, 0.5f, 0), Atom("H", -0.75f, 0.5f, 0)}, ""},
      {"frames add up", "1\nframe 1\nC 1 1 1\n1\nframe 2\nN 2 2 2\n", '.',
       {Atom("C", 1, 1, 1), Atom("N", 2, 2, 2)}, ""},
      {"five or more columns are skipped", "C 1 2 3 0.5\nH 1 2 3\nO 1 2 3 4 5 6\n", '.',
       {Atom("H", 1, 2, 3)}, ""},
      {"comments and blank lines", "# C 1 2 3\n   \n\t#x\nC# 1 2 3\n", '.', {Atom("C#", 1, 2, 3)}, ""},
      {"a four-word title stops the read", "2\nwater at room temperature\nO 0 0 0\n", '.', {},
       "'at' is not a valid floating point value"},
      {"the bad coordinate is named, later ones are not converted", "C 1 2 3\nH 1 x? y?\n", '.',
       {Atom("C", 1, 2, 3)}, "'x?' is not a valid floating point value"},
      {"the quotes are not part of the message", "C 1 \"2 x\" 3\n", '.', {},
       "'2 x' is not a valid floating point value"},
      {"an error in the tenth atom line keeps nine", nineAtoms + "C 9 0 zz\nC 10 0 0\n", '.', nine,
       "'zz' is not a valid floating point value"},
      {"overflow", "C 1 2 3\nC 1 1e39 0\n", '.', {Atom("C", 1, 2, 3)}, "Floating point overflow"},
      {"number forms", "C 5 5. .5\nC +5 -5e-1 1E2\nC 1e . 0\n", '.',
       {Atom("C", 5, 5, 0.5f), Atom("C", 5, -0.5f, 100), Atom("C", 1, 0, 0)}, ""},
      {"comma as separator reads commas", "C 1,5 -2,25 3\n", ',', {Atom("C", 1.5f, -2.25f, 3)}, ""},
      {"comma as separator refuses points", "C 1.5 2 3\n", ',', {}, "'1.5' is not a valid floating point value"},
      {"point as separator refuses commas", "C 1,5 2 3\n", '.', {}, "'1,5' is not a valid floating point value"},
      {"empty input", "", '.', {}, ""},
      {"Ctrl-Z as the first byte", "\x1a" "C 1 2 3\n", '.', {}, ""},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    const TReadResult result = ReadBytes(row.Bytes, row.Separator);
    EXPECT_EQ(result.Message, row.Message);
    EXPECT_EQ(result.Atoms, row.Atoms);
    // Holds for the failing rows too: the fields are cleared also when an error ends the read.
    EXPECT_TRUE(result.Reader.LineFields.empty());
  }
}

// Each row is read from a file and from memory, each time over a state that an
// earlier read left behind.
TEST(ReadXyzAtoms, FrameStartsAndErrorLine) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool RecordFrames;
    // The index of each frame's first atom. Equal neighbours mean a frame without atoms, and a
    // start equal to AtomCount an empty last frame.
    std::vector<std::int32_t> FrameStarts;
    std::int32_t AtomCount;
    std::string Message;
    // Counted from 1 over all lines, comments and blank ones included; 0 means that no line is to
    // blame.
    std::int64_t ErrorLine;
  };
  const std::string threeFrames =
      "2\nfirst\nC 0 0 0\nH 1 0 0\n1\nsecond\nO 0 0 1\n3\nthird\nN 0 0 0\nN 1 0 0\nN 2 0 0\n";
  const std::string acrossBlocks = "# " + std::string(70'000, 'x') + "\n";  // longer than a read block
  // For example, "2, 7, 3, empty, C 0 0 0, 1, 2" gives {0, 0, 1}: 2 opens frame 1 and 7 is its
  // title, 3 opens frame 2 still at atom 0, and after one atom 1 opens an empty frame 3 titled 2.
  // The first count line opens no second frame, even when atoms stand before it.
  const TCase cases[] = {
      {"three frames", threeFrames, true, {0, 2, 3}, 6, "", 0},
      {"not recorded", threeFrames, false, {}, 6, "", 0},
      {"no count line is one frame", "C 0 0 0\nH 0 0 0\n", true, {0}, 2, "", 0},
      {"atoms before the first count line are frame 1's", "C 0 0 0\n1\n\nH 0 0 0\n1\n\nO 0 0 0\n", true, {0, 2}, 3,
       "", 0},
      // Quotes removed, a lone CR dropped, any number of digits: counts. A sign or a point: no count.
      {"what a count line is",
       "1\n\nC 0 0 0\n\"1\"\n\nH 0 0 0\n+1\n\nO 0 0 0\n1.0\n\nN 0 0 0\n1\r0\n\nS 0 0 0\n"
       "  00000000000000000000000000000000000000000000000000000000000000000001\n\nP 0 0 0\n\"\"\n-0\n0x1\n",
       true, {0, 1, 4, 5}, 6, "", 0},
      {"a trailing count line gives an empty frame", "1\n\nC 0 0 0\n1\r\n", true, {0, 1}, 1, "", 0},
      // The line right after a count line is the title, even when it is a step number.
      {"a title of digits starts no frame", "3\n1500\nC 0 0 0\nH 1 0 0\nO 0 1 0\n3\n1600\nC 0 0 1\nH 1 0 1\nO 0 1 1\n",
       true, {0, 3}, 6, "", 0},
      {"a count line after a title of digits counts", "2\n7\n3\n\nC 0 0 0\n1\n2\n", true, {0, 0, 1}, 1, "", 0},
      {"an empty title line is the title too", "1\n\n2\nC 0 0 0\n1\n\"1\"\nH 0 0 0\n", true, {0, 0, 1}, 2, "", 0},
      {"the title of the first frame", "007\n1\nC 0 0 0\n", true, {0}, 1, "", 0},
      {"error on line 1", "C x 0 0\nC 0 0 0\n", true, {0}, 0, "'x' is not a valid floating point value", 1},
      {"frames up to the error", "2\n\nC 0 0 0\nC 1 0 0\n2\n\nC 0 0 0\nC x 0 0\n", true, {0, 2}, 3,
       "'x' is not a valid floating point value", 8},
      {"after CR LF lines", "C 0 0 0\r\n\r\n# c\r\nH 0 0 1e39\r\n", false, {}, 1, "Floating point overflow", 4},
      {"a lone CR ends no line", "C 0 0 0\rO 1 1 1\nN 0 \r0 0\nH 0 0 y\n", false, {}, 1,
       "'y' is not a valid floating point value", 3},
      {"on the last line, with no terminator", "C 0 0 0\nC 0 0 q", false, {}, 1,
       "'q' is not a valid floating point value", 2},
      {"after a line across read blocks", "1\n\nC 0 0 0\n" + acrossBlocks + "1\n\nH 0 0 w\n", true, {0, 1}, 1,
       "'w' is not a valid floating point value", 7},
  };
  const TTempFolder dir;
  // Reads the file at path when bytes is null, otherwise the bytes, and returns message, frame
  // starts and error line for one comparison.
  const auto read = [&](const std::string& path, const std::string* bytes, bool recordFrames, TAtomStore& store) {
    TXyzReaderState reader;
    reader.RecordFrames = recordFrames;
    // Leftovers of an earlier read. They must go in every case, also when frames are not recorded
    // and when the file cannot be opened.
    reader.FrameStarts = {5, 6};
    reader.XyzFileName = path;
    const testing::TRaised raised = testing::RaisedBy<TError>([&] {
      if (bytes == nullptr) {
        ReadXyzAtoms(reader, store, '.', OneThread());
      } else {
        ReadXyzAtomsFromBytes(*bytes, reader, store, '.', OneThread());
      }
    });
    return std::make_tuple(raised.Message, reader.FrameStarts, raised.Line);
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    const std::string path = dir.Write("frames.xyz", row.Bytes);
    for (const std::string* bytes : {static_cast<const std::string*>(nullptr), &row.Bytes}) {
      SCOPED_TRACE(bytes == nullptr ? "from the file" : "from memory");
      // A new store for each route, so that AtomCount tells of this read alone.
      TAtomStore store;
      EXPECT_EQ(read(path, bytes, row.RecordFrames, store),
                std::make_tuple(row.Message, row.FrameStarts, row.ErrorLine));
      EXPECT_EQ(store.AtomCount, row.AtomCount);
    }
  }
  // A file that cannot be opened, or no name at all, is no line's error.
  for (const std::string& path : {dir.File("missing.xyz"), std::string()}) {
    SCOPED_TRACE(path);
    TAtomStore store;
    const auto [message, frameStarts, errorLine] = read(path, nullptr, true, store);
    EXPECT_EQ(message, path.empty() ? "I/O error 6" : "File not found");
    // Frame 1 is entered before the open can fail, so the starts read {0} and not the leftover {5,
    // 6}.
    EXPECT_EQ(frameStarts, std::vector<std::int32_t>{0});
    EXPECT_EQ(errorLine, 0);
  }
}

// Names as the atoms' first fields, quotes undone, one per atom stored, also
// those before an error; the next read starts them afresh.
TEST(ReadXyzAtoms, RecordsTheNamesOfTheAtomsStored) {
  TXyzReaderState reader;
  reader.RecordNames = true;
  TAtomStore store;
  // Copies the names into strings of their own, so that a list can be compared whole.
  const auto names = [&] {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < reader.Names.Count(); ++i) all.emplace_back(reader.Names[i]);
    return all;
  };
  // "H 1 0" has only three fields, so it stores no atom and must add no name: five lines after the
  // count, four names.
  ReadXyzAtomsFromBytes("2\nC 0 0 0\n\"C 1\" 1 2 3\nH 1 0\n\"\" 1 1 1\n\"Na\"\"Cl\" 0 0 0\n", reader, store, '.', OneThread());
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "C 1", "", "Na\"Cl"}));
  EXPECT_EQ(MessageOf([&] { ReadXyzAtomsFromBytes("O 0 0 0\nFe 1 x 0\nN 0 0 0\n", reader, store, '.', OneThread()); }),
            "'x' is not a valid floating point value");
  // "Fe" fails at its x and adds no name, "N" is never reached, and the four names of the read
  // before are gone.
  EXPECT_EQ(names(), std::vector<std::string>{"O"});
  reader.RecordNames = false;
  ReadXyzAtomsFromBytes("O 0 0 0\n", reader, store, '.', OneThread());
  // Names are cleared even when the read does not record them, so none can be mistaken for those
  // of the new atoms.
  EXPECT_EQ(reader.Names.Count(), 0u);
}

// Where frames start, counted by hand; then each frame read alone from its
// place, from the file and from memory, on one thread and with tiny windows
// on three: its atoms, its one frame, the file's line numbers, its bytes only.
TEST(ReadXyzAtoms, FramePlacesAndSpansOfOneFrame) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<TFramePlace> Places;
    std::vector<std::int32_t> FrameAtoms;
    std::string LastFrameMessage;
    std::int64_t LastFrameErrorLine;
  };
  // Offsets count bytes from 0, lines from 1. In the first row frame 1 takes 2 + 6 + 8 + 8 = 24
  // bytes and four lines, so frame 2 stands at {24, 5}; its 2 + 7 + 8 = 17 bytes put frame 3 at
  // {41, 8}. A leading comment belongs to frame 1, and CR bytes count.
  const TCase cases[] = {
      {"three frames", "2\nfirst\nC 0 0 0\nH 1 0 0\n1\nsecond\nO 0 0 1\n3\nthird\nN 0 0 0\nN 1 0 0\nN 2 0 0\n",
       {{0, 1}, {24, 5}, {41, 8}}, {2, 1, 3}, "", 0},
      {"CR LF, a comment first, a title of digits", "# head\r\n2\r\n7\r\nC 0 0 0\r\nH 0 0 0\r\n1\r\n\r\nO 0 0 0\r\n",
       {{0, 1}, {32, 6}}, {2, 1}, "", 0},
      {"an error in the last frame", "1\n\nC 0 0 0\n2\n\nH 0 0 0\nH 1 x 0\n", {{0, 1}, {11, 4}}, {1, 1},
       "'x' is not a valid floating point value", 7},
  };
  const TTempFolder dir;
  const TParallel three(3);
  // Sizes of two and three bytes are shorter than an atom line, so cuts fall inside lines and not
  // only between them.
  const detail::TReadLayout tiny{3, 3, 2, 2, 0};
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    const std::string path = dir.Write("frames.xyz", row.Bytes);
    for (const bool fromFile : {true, false}) {
      for (const TParallel* parallel : {&OneThread(), &three}) {
        SCOPED_TRACE(::testing::Message() << (fromFile ? "file" : "memory") << ", threads " << parallel->Threads());
        const auto read = [&](TXyzReaderState& reader, TAtomStore& store) {
          reader.XyzFileName = path;
          reader.RecordFrames = true;
          return testing::RaisedBy<TError>([&] {
            if (fromFile) {
              detail::ReadXyzAtoms(reader, store, '.', *parallel, tiny);
            } else {
              detail::ReadXyzAtomsFromBytes(row.Bytes, reader, store, '.', *parallel, tiny);
            }
          });
        };
        TXyzReaderState whole;
        TAtomStore store;
        // The returned error is ignored on purpose: the last row raises one, and its frame places
        // must be complete all the same.
        read(whole, store);
        EXPECT_EQ(whole.FramePlaces, row.Places);
        // Walks the hand-counted places, not those just read, so a wrong place cannot shift the
        // spans tested below.
        for (std::size_t k = 0; k < row.Places.size(); ++k) {
          SCOPED_TRACE(::testing::Message() << "frame " << k + 1);
          const bool last = k + 1 == row.Places.size();
          // A frame reaches to the start of the next one, the last to the end of the input.
          const std::int64_t end = last ? static_cast<std::int64_t>(row.Bytes.size()) : row.Places[k + 1].Offset;
          TXyzReaderState part;
          std::atomic<std::uint64_t> bytesRead{0};
          part.BytesRead = &bytesRead;
          part.Span = {row.Places[k].Offset, end - row.Places[k].Offset, row.Places[k].Line};
          const testing::TRaised raised = read(part, store);
          EXPECT_EQ(raised.Message, last ? row.LastFrameMessage : "");
          EXPECT_EQ(raised.Line, last ? row.LastFrameErrorLine : 0);
          EXPECT_EQ(store.AtomCount, row.FrameAtoms[k]);
          // The place is also that of the whole file; a read of one span does not start again at
          // {0, 1}.
          EXPECT_EQ(part.FramePlaces, std::vector<TFramePlace>{row.Places[k]});
          EXPECT_EQ(bytesRead.load(), static_cast<std::uint64_t>(end - row.Places[k].Offset));
        }
      }
    }
  }
}

TEST(ReadXyzAtoms, LinesSpanningBlocksAndHugeLines) {
  // A 20 MB line of ten million fields, a 20 MB name, then a last line with no
  // terminator: all read in linear time, the huge lines held whole only once.
  std::string bytes;
  // Room for both huge lines, 20,000,001 bytes and a little over 20 MiB, so that building the text
  // does not reallocate.
  bytes.reserve(41u << 20);
  for (int i = 0; i < 10'000'000; ++i) bytes += "a ";
  bytes += '\n';
  bytes += "\"C";
  bytes.append(20u << 20, 'y');
  bytes += "\" 1 2 3\r\n";
  bytes += "H 4 5 6";
  const TTempFolder dir;
  const TReadResult result = ReadFile(dir.Write("huge.xyz", bytes));
  EXPECT_EQ(result.Message, "");
  // The second line's name is "C" followed by 20 MiB of "y". It equals Atom("C") here because
  // names are not compared and both must get the same colour.
  EXPECT_EQ(result.Atoms, (std::vector<TAtom>{Atom("C", 1, 2, 3), Atom("H", 4, 5, 6)}));
  EXPECT_EQ(result.Reader.FieldCount, 4);
  EXPECT_EQ(ReadBytes(bytes).Atoms, result.Atoms);
}

TEST(ReadXyzAtoms, BlockBoundaryAtLineStartAndInsideCrLf) {
  // Lines are cut exactly at the 1 MiB read size: a CR LF split by the boundary
  // and a Ctrl-Z as the first byte of the next block.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::string line = "C 1 2 3\n";
  std::string bytes;
  std::size_t before = 0;
  // Stops at 1,048,560 bytes, 16 short of the block: seven go to the H line, eight to blanks and
  // the last to the CR. The count in before is also the index of the H atom.
  for (; bytes.size() + line.size() < kBlock - 8; ++before) bytes += line;
  bytes += "H 4 5 6";
  // Fills up to one byte before the boundary, so the CR is the last byte of the first block and
  // its LF the first of the second. Trailing blanks add no field.
  bytes.append(kBlock - 1 - bytes.size(), ' ');
  bytes += "\r\nN 7 8 9\n";
  while (bytes.size() + line.size() < 2 * kBlock) bytes += line;
  // Leaves one byte for the LF, so the next byte starts the third block. The padding forms a blank
  // line and adds no atom.
  bytes.append(2 * kBlock - bytes.size() - 1, ' ');
  // The literal is cut after \x1a because a hex escape would take the following C as one more
  // digit. Were this line read, "bad" would raise an error, so the empty message shows that the
  // input ended before it.
  bytes += "\n\x1a" "C bad bad bad\n";
  ASSERT_EQ(bytes[2 * kBlock], '\x1a');
  const TTempFolder dir;
  const TReadResult fromFile = ReadFile(dir.Write("blocks.xyz", bytes));
  EXPECT_EQ(fromFile.Message, "");
  const TReadResult fromBytes = ReadBytes(bytes);
  EXPECT_EQ(fromBytes.Message, "");
  ASSERT_EQ(fromFile.Atoms, fromBytes.Atoms);
  // Must stop the test on failure, since the lines below index up to before + 1.
  ASSERT_GT(fromFile.Atoms.size(), before + 2);
  EXPECT_EQ(fromFile.Atoms[before], Atom("H", 4, 5, 6));
  EXPECT_EQ(fromFile.Atoms[before + 1], Atom("N", 7, 8, 9));
  EXPECT_EQ(fromFile.Atoms.back(), Atom("C", 1, 2, 3));
}


TEST(ReadXyzAtoms, ReservesByTheCountLineOnlyWhereTheSizeAgrees) {
  // 150,000 atoms of 8 bytes after a count line: an honest count is reserved
  // exactly; a count the bytes cannot hold, or none, falls back to the bound
  // from the size, so a hostile count line never reserves more than that.
  constexpr std::int32_t kAtoms = 150'000;
  std::string atoms;
  for (std::int32_t i = 0; i < kAtoms; ++i) atoms += "C 1 2 3\n";
  // CountUsed tells which capacity to expect. 2000000000 fits 32 bits but not the bytes at hand,
  // 99999999999 does not fit 32 bits, and "150000 atoms" has a second field, so it is no count
  // line.
  const struct {
    std::string Head;
    bool CountUsed;
  } cases[] = {
      {"150000\ncomment\n", true},
      {" 150000 \r\n\n", true},
      {"2000000000\n\n", false},
      {"99999999999\n\n", false},
      {"150000 atoms\n\n", false},
      {"", false},
  };
  const TTempFolder dir;
  for (const auto& c : cases) {
    const std::string bytes = c.Head + atoms;
    // The shortest atom line, "C 1 2 3" with its LF, has 8 bytes; the 1 covers a last line without
    // LF. Without a head, 1,200,000 bytes give 150,001, never equal to kAtoms, so the two cases
    // stay distinct.
    const auto bound = static_cast<std::int32_t>(bytes.size() / 8 + 1);
    TXyzReaderState reader;
    TAtomStore fromBytes;
    ReadXyzAtomsFromBytes(bytes, reader, fromBytes, '.', OneThread());
    TAtomStore fromFile;
    reader.XyzFileName = dir.Write("count.xyz", bytes);
    ReadXyzAtoms(reader, fromFile, '.', OneThread());
    for (const TAtomStore* store : {&fromBytes, &fromFile}) {
      EXPECT_EQ(store->AtomCount, kAtoms) << c.Head;
      EXPECT_EQ(store->AtomCapacity, c.CountUsed ? kAtoms : bound) << c.Head;
    }
  }
}
}  // namespace
}  // namespace vantrel
