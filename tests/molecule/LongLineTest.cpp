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
  std::vector<std::string> Fields;  // the first four, when there are at most four
  friend bool operator==(const TSplit&, const TSplit&) = default;
};

// The bytes of a literal that holds NULs, all of them.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

std::ostream& operator<<(std::ostream& out, const TSplit& s) {
  out << (s.EndsInput ? "ends input, " : "") << (s.IsSplit ? "split, " : "not split, ") << s.FieldCount << " fields:";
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
  if (s.IsSplit && s.FieldCount <= 4) s.Fields.assign(line.Fields().begin(), line.Fields().begin() + s.FieldCount);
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
  if (s.FieldCount <= 4) s.Fields = reader.LineFields;
  return s;
}

TEST(LongLine, SplitsAsTheWholeLineWhereverItIsCut) {
  const TSplit rows[] = {
      // Written out by hand: the header's example and the trimming of an open quote.
      {false, true, 4, {"a b", "c", "12", "3"}},
      {false, true, 2, {"x", "a \t"}},
      {false, true, 2, {"x", "a"}},
      {false, true, 5, {}},
      {false, false, 0, {}},
      {true, false, 0, {}},
  };
  const std::string lines[] = {
      Bytes("  \"a b\"c 12 \r3\0 x"),
      Bytes("x \"a \t\0 \t y"),
      Bytes("x \"a \t\0 \t \r"),
      "a b c d e",
      " \t # C 1 2 3",
      "\x1a" "C 1 2 3",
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
  const std::string atoms[] = {"\"", "\"\"", " ", "\t", "\r", std::string(1, '\0'), "a", "12", "#", "\x1a", "  ", "\x01"};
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
