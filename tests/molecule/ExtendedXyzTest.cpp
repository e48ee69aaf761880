// Atom lines by columns: the choice as a user writes it, extended XYZ title
// lines, the reader's lines by columns, and the notes that say why a read
// found nothing or stopped. Reading by columns in windows and pieces on
// several threads is in ReaderThreadsTest.

#include "molecule/ExtendedXyz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Parallel.h"
#include "molecule/AtomColor.h"
#include "molecule/ReadNote.h"
#include "molecule/XyzReader.h"
#include "tests/support/ErrorMessage.h"

namespace vantrel {
namespace {

using TKind = TColumnChoice::TKind;

using testing::MessageOf;

// Fields count from 1 as the user writes them. The rows fix the limits: the word auto is
// case-sensitive, spaces and signs are refused, and the largest field is 999999999, so one more
// digit already fails.
TEST(ColumnChoice, AutoOrFourDifferentFieldsFromOne) {
  struct TCase {
    std::string Text;
    bool Valid;
    TColumnChoice Choice;
  };
  const TCase cases[] = {
      {"auto", true, {TKind::Auto, {}}},
      {"1,2,3,4", true, {TKind::Fixed, {1, 2, 3, 4}}},
      {"7,1,2,3", true, {TKind::Fixed, {7, 1, 2, 3}}},
      {"1,2,3,999999999", true, {TKind::Fixed, {1, 2, 3, 999999999}}},
      {"Auto", false, {}},
      {"1,2,3", false, {}},
      {"1,2,3,4,5", false, {}},
      {"0,1,2,3", false, {}},
      {"1,2,3,-4", false, {}},
      {"1,2, 3,4", false, {}},
      {"1,2,3,1000000000", false, {}},
      {"1,2,3,", false, {}},
      {"", false, {}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Text);
    TColumnChoice choice;
    std::string problem;
    EXPECT_EQ(ParseColumnChoice(row.Text, choice, problem), row.Valid) << problem;
    if (row.Valid) {
      EXPECT_EQ(choice, row.Choice);
      // An accepted choice must turn back into the very text it came from, because notes such as
      // "no atom line by --columns 2,3,4,9" quote it to the user.
      EXPECT_EQ(ColumnChoiceText(choice), row.Text);
    } else {
      // Each malformed row gets this same message, with the user's text quoted unchanged. A
      // repeated field is well formed but unusable, so it has its own message, checked below the
      // loop.
      EXPECT_EQ(problem, "option '--columns' takes auto, or N,X,Y,Z: the fields (from 1) of the name and of x, y and z, "
                         "not '" + row.Text + "'");
    }
  }
  TColumnChoice choice;
  std::string problem;
  EXPECT_FALSE(ParseColumnChoice("2,3,4,2", choice, problem));
  EXPECT_EQ(problem, "option '--columns' needs four different fields, not '2,3,4,2'");
  // The layout counts fields from 0 where the option counts from 1: 7,1,2,3 becomes 6,0,1,2. The 7
  // is the highest field named, so a line needs at least that many, and true lets it have more.
  // Layouts from a title carry false and want the exact count.
  EXPECT_EQ(FixedLayout(TColumnChoice{TKind::Fixed, {7, 1, 2, 3}}), (TColumnLayout{{6, 0, 1, 2}, 7, true}));
}

TEST(ExtendedXyzTitle, PairsAsExtendedXyzWritesThem) {
  struct TCase {
    std::string Title;
    std::vector<TTitlePair> Pairs;
  };
  // The rows pin the splitting rules: blanks around '=' are dropped; quotes, braces and brackets
  // group a value; a backslash keeps the next character; a key with no value becomes "T"; only the
  // first '=' separates, so url=a=b gives "a=b"; an unclosed quote runs to the end of the title.
  const TCase cases[] = {
      {"Lattice=\"5 0 0 0 5 0 0 0 5\" Properties=species:S:1:pos:R:3 energy=-3.5 pbc=\"T T T\"",
       {{"Lattice", "5 0 0 0 5 0 0 0 5"}, {"Properties", "species:S:1:pos:R:3"}, {"energy", "-3.5"}, {"pbc", "T T T"}}},
      {"  a = 1\tb={x y} c=[1, 2] d='q r' flag ", {{"a", "1"}, {"b", "x y"}, {"c", "1, 2"}, {"d", "q r"}, {"flag", "T"}}},
      {"s=\"say \\\"hi\\\"\" t=a\\ b", {{"s", "say \"hi\""}, {"t", "a b"}}},
      {"\"quoted key\"=1 url=a=b", {{"quoted key", "1"}, {"url", "a=b"}}},
      {"comment=\"Properties=species:S:1\"", {{"comment", "Properties=species:S:1"}}},
      {"open=\"to the end", {{"open", "to the end"}}},
      {"", {}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Title);
    EXPECT_EQ(TitlePairs(row.Title), row.Pairs);
  }
}

TEST(ExtendedXyzTitle, PropertiesGiveTheAtomLinesLayout) {
  struct TCase {
    std::string Title;
    TColumnLayout Layout;
    std::string Message;
  };
  // The default layout is the plain four-field line, name then x, y, z. It is the answer both for
  // titles without Properties and for Properties that spell out that same order.
  const TColumnLayout plain{};
  // Columns come from adding up the counts in order. With id:I:1, pos:R:3, element:S:1,
  // charge:R:1, the id takes field 0, pos 1 to 3, the element 4 and the charge 5, which gives {4,
  // 1, 2, 3} and 6 fields. When Properties appears twice the later one counts, and species is
  // preferred to element. In the last row the counts add up to 3,000,000,001, more than a signed
  // 32-bit number can hold.
  const TCase cases[] = {
      {"Properties=species:S:1:pos:R:3 pbc=\"F F F\"", plain, ""},
      {"Lattice=\"5 0 0 0 5 0 0 0 5\" Properties=species:S:1:pos:R:3:momenta:R:3:forces:R:3 energy=-1",
       {{0, 1, 2, 3}, 10, false}, ""},
      {"Properties=\"id:I:1:pos:R:3:element:S:1:charge:R:1\"", {{4, 1, 2, 3}, 6, false}, ""},
      {"Properties=element:S:1:species:S:1:pos:I:3", {{1, 2, 3, 4}, 5, false}, ""},  // species first
      {"Properties=species:S:1:pos:R:3 Properties=pos:R:3:species:S:1", {{3, 0, 1, 2}, 4, false}, ""},
      {"step 12, no keys", plain, ""},
      {"Lattice=\"5 0 0 0 5 0 0 0 5\"", plain, ""},
      {"comment=\"Properties=pos:R:3\"", plain, ""},
      {"Properties=pos:R:3:forces:R:3", {},
       "The title's Properties 'pos:R:3:forces:R:3' name no species or element column"},
      {"Properties=species:S:1:forces:R:3", {}, "The title's Properties 'species:S:1:forces:R:3' name no pos column"},
      {"Properties=species:S:1:pos:R:2", {}, "The title's Properties 'species:S:1:pos:R:2' give pos 2 columns, not 3"},
      {"Properties=species:S:2:pos:R:3", {},
       "The title's Properties 'species:S:2:pos:R:3' give the name 2 columns, not 1"},
      {"Properties=species:S:1:pos:R", {}, "The title's Properties 'species:S:1:pos:R' are not name:type:count triples"},
      {"Properties=species:S:1:pos:X:3", {},
       "The title's Properties 'species:S:1:pos:X:3' are not name:type:count triples"},
      {"Properties=species:S:0:pos:R:3", {},
       "The title's Properties 'species:S:0:pos:R:3' are not name:type:count triples"},
      {"Properties=", {}, "The title's Properties '' are not name:type:count triples"},
      {"Properties=species:S:1:pos:R:3:a:R:999999999:b:R:999999999:c:R:999999999", {},
       "The title's Properties '"
       "species:S:1:pos:R:3:a:R:999999999:b:R:999999999:c:R:999999999' name more columns than a line can hold"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Title);
    TColumnLayout layout;
    // The message is empty when nothing is raised, so one comparison covers good and bad titles.
    // After an error the layout was never assigned, which is why it is compared only for rows that
    // expect no message.
    EXPECT_EQ(MessageOf([&] { layout = TitleLayout(row.Title); }), row.Message);
    if (row.Message.empty()) {
      EXPECT_EQ(layout, row.Layout);
    }
  }
}

// Equality is exact, with no tolerance. That works because the coordinates in these tests are
// small whole numbers, which a float holds exactly.
struct TAtom {
  float X, Y, Z;
  TAtomColor Color;
  friend bool operator==(const TAtom&, const TAtom&) = default;
};

// Lets a failed comparison print readable atoms. The unary plus promotes each colour channel to an
// int, so it shows as a number even if its type is a character type.
std::ostream& operator<<(std::ostream& out, const TAtom& a) {
  return out << "(" << a.X << ", " << a.Y << ", " << a.Z << ") rgb(" << +a.Color.R << ", " << +a.Color.G << ", "
             << +a.Color.B << ")";
}

// Builds an expected atom. Its colour comes from ElementColor on the whole name, with the same
// fallback for unmatched names, so these tests check which field was taken as the name and leave
// the colour table to its own test.
TAtom Atom(const std::string& name, float x, float y, float z) {
  TAtomColor color;
  bool unmatched = false;
  ElementColor(name, color, unmatched);
  return {x, y, z, unmatched ? kUnmatchedColor : color};
}

// What one read left behind. ErrorLine stays 0 when nothing was raised. The reader state is kept
// because NoAtomNote and TitleLineNote work from it after the read has ended.
struct TRead {
  std::vector<TAtom> Atoms;
  std::string Message;
  std::int64_t ErrorLine = 0;
  TXyzReaderState Reader;
};

TRead Read(const std::string& bytes, const std::string& columns) {
  TRead read;
  std::string problem;
  // Empty columns leave the state's default choice, the rule of exactly four fields, which is not
  // the same as "auto": the default reads no Properties.
  if (!columns.empty()) {
    EXPECT_TRUE(ParseColumnChoice(columns, read.Reader.Columns, problem)) << problem;
  }
  // Must be set before the read, as the frame starts are checked from the state afterwards.
  read.Reader.RecordFrames = true;
  TAtomStore store;
  const TParallel one(1);
  // The error is caught here so that the atoms stored before it can still be collected below;
  // several rows expect both atoms and a message.
  const testing::TRaised raised = testing::RaisedBy<TError>([&] { ReadXyzAtomsFromBytes(bytes, read.Reader, store, '.', one); });
  read.Message = raised.Message;
  read.ErrorLine = raised.Line;
  for (std::int32_t i = 0; i < store.AtomCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // Coordinates lie flat, three per atom, while colours have one entry per atom: atom 2 has
    // coordinates 6, 7 and 8 and colour 2.
    read.Atoms.push_back(
        {store.AtomCoords[3 * at], store.AtomCoords[3 * at + 1], store.AtomCoords[3 * at + 2], store.AtomColors[at]});
  }
  return read;
}

TEST(ReadByColumns, AtomLinesTitlesAndErrors) {
  struct TCase {
    std::string Name, Columns, Bytes;
    std::vector<TAtom> Atoms;
    // Index of the atom at which each frame begins. Two atoms and then a second frame give {0, 2};
    // a frame without atoms shares its start with the next, as {0, 0} in the last row.
    std::vector<std::int32_t> FrameStarts;
    std::string Message;
    std::int64_t ErrorLine;
  };
  const TCase cases[] = {
      {"frames name their own columns", "auto",
       "2\nProperties=pos:R:3:Z:I:1:species:S:1\n1 2 3 6 C\n4 5 6 1 H\n"
       "1\nProperties=species:S:1:pos:R:3:forces:R:3\nN 7 8 9 0 0 0\n",
       {Atom("C", 1, 2, 3), Atom("H", 4, 5, 6), Atom("N", 7, 8, 9)}, {0, 2}, "", 0},
      {"other field counts are skipped", "auto",
       "3\nProperties=species:S:1:pos:R:3:q:R:1\nC 1 2 3 0.5\nC 1 2 3\nH 1 2 3 4 5\nO 3 2 1 0\n",
       {Atom("C", 1, 2, 3), Atom("O", 3, 2, 1)}, {0}, "", 0},
      {"a title of four fields is no atom", "auto",
       "1\nProperties=species:S:1:pos:R:3 pbc=\"F F F\"\nC 1 2 3\n1\nno keys at all\nH 4 5 6\n",
       {Atom("C", 1, 2, 3), Atom("H", 4, 5, 6)}, {0, 1}, "", 0},
      {"before the first count line and without Properties, four fields", "auto",
       "Fe 1 2 3\nFe 1 2 3 4\n1\n\nCl 4 5 6\n", {Atom("Fe", 1, 2, 3), Atom("Cl", 4, 5, 6)}, {0}, "", 0},
      {"quoted fields and Lattice", "auto",
       "1\nLattice=\"5 0 0 0 5 0 0 0 5\" Properties=\"species:S:1:pos:R:3\"\n\"C\" \"1\" 2 \"3\"\n",
       {Atom("C", 1, 2, 3)}, {0}, "", 0},
      {"Properties without pos", "auto", "1\nx\nC 1 2 3\n1\nProperties=species:S:1\nC 1 2 3\n", {Atom("C", 1, 2, 3)},
       {0, 1}, "The title's Properties 'species:S:1' name no pos column", 5},
      {"a bad coordinate in its column", "auto", "2\nProperties=species:S:1:q:R:1:pos:R:3\nC 9 1 2 3\nC x 1 y 3\n",
       {Atom("C", 1, 2, 3)}, {0}, "'y' is not a valid floating point value", 4},
      {"named fields, at least as many", "4,1,2,3",
       "2\nstep 1 has a title of many words\n1 2 3 C\n4 5 6 H 0 0\n1 2 3\n7 8 9 O x\n",
       {Atom("C", 1, 2, 3), Atom("H", 4, 5, 6), Atom("O", 7, 8, 9)}, {0}, "", 0},
      {"named fields ignore Properties", "1,2,3,4", "1\nProperties=pos:R:3:species:S:1\nC 1 2 3 x\n",
       {Atom("C", 1, 2, 3)}, {0}, "", 0},
      {"a title right after a count line, empty or a comment", "1,2,3,4",
       "1\n\n7\n# C 1 2 3\nC 1 2 3\n", {Atom("C", 1, 2, 3)}, {0, 0}, "", 0},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    const TRead read = Read(row.Bytes, row.Columns);
    EXPECT_EQ(read.Atoms, row.Atoms);
    EXPECT_EQ(read.Reader.FrameStarts, row.FrameStarts);
    EXPECT_EQ(read.Message, row.Message);
    EXPECT_EQ(read.ErrorLine, row.ErrorLine);
  }
}

TEST(ReadByColumns, LinesAreBoundedWhateverTheRoute) {
  // Longer than half a window, so it streams through; the same length within a window fails alike.
  const std::string name(kLongestLineByColumns - 6, 'C');
  // The text " 1 2 3" adds six bytes to the name, so this line is exactly the longest allowed, its
  // line feed not counted. The second space in the next read makes it one byte too long.
  EXPECT_EQ(Read("1\n\n" + name + " 1 2 3\n", "auto").Atoms.size(), 1u);
  const TRead tooLong = Read("1\n\nC 1 2 3\n" + name + "  1 2 3\n", "auto");
  EXPECT_EQ(tooLong.Message, kLineTooLongByColumnsMessage);
  // The count line, the empty title and the good atom come first, so the long line is the fourth.
  // The atom before it is kept.
  EXPECT_EQ(tooLong.ErrorLine, 4);
  EXPECT_EQ(tooLong.Atoms.size(), 1u);
  EXPECT_EQ(Read(name + "  1 2 3\n", "").Message, "") << "the viewer's rule holds no line whole";
}

TEST(ReadNote, WhatANoAtomReadSkipped) {
  struct TCase {
    std::string Columns, Bytes, Note;
  };
  const std::string sevenFields = "2\nstep 1\nC 1 2 3 0 0 0\nC 1 2 3 0 0 0\n2\nstep 2\nC 1 2 3 0 0 0\nC 1 2 3 0 0 0\n";
  // Here 2,000 lines have one field (counts and titles) against 1,000 with seven, yet the note
  // must name the seven: it does not simply report the commonest field count.
  std::string thousand;
  for (int k = 0; k < 1000; ++k) thousand += "1\nProperties=species:S:1:pos:R:3:forces:R:3\nAr 1 2 3 0 0 0\n";
  // The advice depends on the input: auto when titles carry Properties, N,X,Y,Z when they do not,
  // and none when the lines have fewer than four fields or --columns was already given. From 16
  // fields up, lines share one group, so the 17 letters read as "16 or more". The zip row passes
  // its length, since its NUL bytes would otherwise end the string.
  const TCase cases[] = {
      {"", thousand, "no atom line (exactly four fields); 1,000 lines of 7 fields skipped; try --columns auto"},
      {"", sevenFields,
       "no atom line (exactly four fields); 4 lines of 7 fields skipped; try --columns N,X,Y,Z (the fields of the "
       "name and of x, y and z)"},
      {"", "C 1 2\nH 1 2\nC 1 2 3 4 5\n", "no atom line (exactly four fields); 2 lines of 3 fields skipped"},
      {"", "a b c d e f g h i j k l m n o p q\n",
       "no atom line (exactly four fields); 1 line of 16 or more fields skipped; try --columns N,X,Y,Z (the fields of "
       "the name and of x, y and z)"},
      {"", "1\n\n", "no atom line (exactly four fields); 1 line of one field skipped"},
      {"", "# C 1 2 3\n\n", "no atom line (exactly four fields): nothing but comments and empty lines"},
      {"", "", "no atom line (exactly four fields): the input is empty"},
      {"auto", sevenFields, "no atom line by --columns auto; 4 lines of 7 fields skipped"},
      {"2,3,4,9", sevenFields, "no atom line by --columns 2,3,4,9; 4 lines of 7 fields skipped"},
      {"", "\x04\x22\x4d\x18 rest", "no atom line: the input looks like lz4 data, which is not read; decompress it first"},
      {"", std::string("PK\x03\x04\0\0", 6), "no atom line: the input looks like a zip archive, which is not read; unpack it first"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Note);
    const TRead read = Read(row.Bytes, row.Columns);
    EXPECT_TRUE(read.Atoms.empty());
    EXPECT_EQ(NoAtomNote(read.Reader), row.Note);
  }
}

TEST(ReadNote, AnErrorAtAnExtendedXyzTitle) {
  struct TCase {
    std::string Columns, Bytes, Note;
  };
  // By the default rule the first two titles split at blanks into four fields, quotes inside a
  // word not holding them together, so their second field fails as a number. Only a real
  // Properties or Lattice key earns the note, and under auto the advice would be pointless, so it
  // is empty.
  const TCase cases[] = {
      {"", "60\nProperties=species:S:1:pos:R:3 pbc=\"F F F\"\nC 1 2 3\n",
       "line 2 is an extended XYZ title (Properties=), read as an atom line of four fields; try --columns auto"},
      {"", "2\nLattice=\"5 0\" a b\nC 1 2 3\n",
       "line 2 is an extended XYZ title (Lattice=), read as an atom line of four fields; try --columns auto"},
      {"", "1\nstep one two three\nC 1 2 3\n", ""},
      {"", "2\nC x Properties b\n", ""},           // a word, not a key
      {"", "2\nC x \"Properties=\" b\n", ""},      // a quoted key of another name
      {"auto", "1\nProperties=species:S:1\nC 1 2 3\n", ""},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Bytes);
    const TRead read = Read(row.Bytes, row.Columns);
    // Every row must fail to read, so that an empty note means the line was judged no such title,
    // not that there was no error.
    EXPECT_NE(read.Message, "");
    EXPECT_EQ(TitleLineNote(read.Reader, read.ErrorLine), row.Note);
  }
}

// Commas go in from the right in threes, starting at 1,000, and a minus sign stays outside the
// grouping.
TEST(ReadNote, GroupedCounts) {
  EXPECT_EQ(GroupedCount(0), "0");
  EXPECT_EQ(GroupedCount(999), "999");
  EXPECT_EQ(GroupedCount(1000), "1,000");
  EXPECT_EQ(GroupedCount(1234567), "1,234,567");
  EXPECT_EQ(GroupedCount(-1234), "-1,234");
}

}  // namespace
}  // namespace vantrel
