#include "molecule/LongLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "molecule/XyzReader.h"

namespace vantrel {
namespace {

struct TSplit {
  bool EndsInput = false;
  bool IsSplit = false;
  std::int32_t FieldCount = 0;
  std::vector<std::string> Fields;  // the second to fourth, when there are at most four
  TAtomColor NameColor = kUnmatchedColor;
  bool NameIsDigits = false;
  friend bool operator==(const TSplit&, const TSplit&) = default;
};

// The bytes of a literal that holds NULs, all of them.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

std::ostream& operator<<(std::ostream& out, const TSplit& s) {
  out << (s.EndsInput ? "ends input, " : "") << (s.IsSplit ? "split, " : "not split, ") << s.FieldCount
      << " fields, name " << +s.NameColor.R << "," << +s.NameColor.G << "," << +s.NameColor.B
      << (s.NameIsDigits ? " digits" : "") << ", then:";
  for (const std::string& f : s.Fields) out << " [" << f << "]";
  return out;
}

// The line fed in pieces that end at each of cuts (ascending positions).
TSplit Streamed(TLongLine& line, const std::string& bytes, const std::vector<std::size_t>& cuts) {
  line.Start();
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    line.Feed(std::string_view(bytes).substr(from, cut - from));
    from = cut;
  }
  line.Feed(std::string_view(bytes).substr(from));
  line.Finish();
  TSplit s{line.EndsInput(), line.IsSplit(), line.FieldCount(), {}};
  if (!s.IsSplit) return s;
  if (s.FieldCount <= 4 && s.FieldCount > 1) {
    s.Fields.assign(line.FieldsAfterName().begin(), line.FieldsAfterName().begin() + s.FieldCount - 1);
  }
  s.NameColor = line.NameColor();
  s.NameIsDigits = line.NameIsDigits();
  return s;
}

// What the reader makes of the whole line in one piece: Ctrl-Z first ends the
// input, CRs are dropped, an empty or "#" line is not split.
TSplit Whole(const std::string& bytes) {
  TSplit s;
  if (!bytes.empty() && bytes[0] == 26) {
    s.EndsInput = true;
    return s;
  }
  std::string withoutCr;
  for (const char c : bytes) {
    if (c != '\r') withoutCr += c;
  }
  const auto first = std::find_if(withoutCr.begin(), withoutCr.end(), [](char c) { return static_cast<unsigned char>(c) > 32; });
  if (first == withoutCr.end() || *first == '#') return s;
  TXyzReaderState reader;
  SplitFields(withoutCr, reader);
  s.IsSplit = true;
  s.FieldCount = reader.FieldCount;
  if (s.FieldCount <= 4 && s.FieldCount > 1) s.Fields.assign(reader.LineFields.begin() + 1, reader.LineFields.end());
  // The name's colour and count-line test by their definitions, on the whole first field.
  const std::string name = reader.LineFields.empty() ? "" : reader.LineFields[0];
  bool unmatched = false;
  ElementColor(name, s.NameColor, unmatched);
  if (unmatched) s.NameColor = kUnmatchedColor;
  s.NameIsDigits = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  return s;
}

TEST(LongLine, SplitsAsTheWholeLineWhereverItIsCut) {
  constexpr TAtomColor kBoron{210, 100, 70}, kChlorine{180, 120, 10};
  const TSplit rows[] = {
      // Written out by hand: the header's example and the trimming of an open quote.
      {false, true, 4, {"c", "12", "3"}, kBoron},  // the name "a b" holds a b
      {false, true, 2, {"a \t"}},
      {false, true, 2, {"a"}},
      {false, true, 5, {}},
      {false, false, 0, {}},
      {true, false, 0, {}},
      // Count lines: digits only, once an open quote's trailing blanks are trimmed.
      {false, true, 1, {}, kUnmatchedColor, true},
      {false, true, 1, {}, kUnmatchedColor, true},
      {false, true, 1, {}, kUnmatchedColor, true},
      {false, true, 1, {}},
      // Chlorine's rule comes before sodium's, whichever piece holds which.
      {false, true, 4, {"1", "2", "3"}, kChlorine},
  };
  const std::string lines[] = {
      Bytes("  \"a b\"c 12 \r3\0 x"),
      Bytes("x \"a \t\0 \t y"),
      Bytes("x \"a \t\0 \t \r"),
      "a b c d e",
      " \t # C 1 2 3",
      "\x1a" "C 1 2 3",
      "007",
      "7",
      "\"12 \t ",
      "\"1 2",
      "NaCl 1 2 3",
  };
  TLongLine line;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(testing::PrintToString(lines[i]));
    for (std::size_t cut = 0; cut <= lines[i].size(); ++cut) {
      EXPECT_EQ(Streamed(line, lines[i], {cut}), rows[i]) << "cut at " << cut;
    }
  }
}

TEST(LongLine, RandomLinesAndCutsAgreeWithSplitFields) {
  const std::string atoms[] = {"\"", "\"\"", " ", "\t", "\r", std::string(1, '\0'), "a", "12", "#", "\x1a", "  ", "\x01",
                               "C", "l", "N", "e"};
  std::mt19937 random(3);
  TLongLine line;  // reused, as the reader reuses it
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int parts = static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i) bytes += atoms[random() % std::size(atoms)];
    std::vector<std::size_t> cuts;
    for (std::size_t k = random() % 4; k > 0; --k) cuts.push_back(random() % (bytes.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    SCOPED_TRACE(testing::PrintToString(bytes));
    ASSERT_EQ(Streamed(line, bytes, cuts), Whole(bytes));
  }
}

}  // namespace
}  // namespace vantrel
