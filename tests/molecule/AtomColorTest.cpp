#include "molecule/AtomColor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace vantrel {
namespace {

struct TColorCase {
  std::string Name;
  TAtomColor Expected;
};

TEST(ElementColor, FirstMatchingRuleInTableOrderWins) {
  const TColorCase cases[] = {
      {"Si", {100, 180, 150}}, {"si", {100, 180, 150}}, {"SI", {100, 180, 150}},
      {"S", {140, 90, 50}},    {"sI", {140, 90, 50}},  // mixed case is no silicon variant
      {"CA", {10, 195, 235}},  {"Ca", {10, 195, 235}}, {"ca", {10, 195, 235}},
      {"C", {210, 190, 80}},   {"Br", {80, 180, 190}}, {"B", {210, 100, 70}},
      {"HN", {130, 130, 130}}, {"Hn", {120, 250, 90}},  // rule 16 has no "Hn"
      {"NaCl", {180, 120, 10}},                         // chlorine's rule comes first
      {"Sc", {210, 190, 80}},  {"Sn", {170, 100, 20}},
      {"C12", {210, 190, 80}}, {"CB", {210, 190, 80}}, {"OW", {190, 100, 20}},
      {"Fe2+", {15, 230, 250}},
      {"Li", {110, 90, 30}},   {"Ne", {170, 100, 20}}, {"Cs", {210, 190, 80}},
      {"K", {80, 190, 210}},   {"P", {150, 120, 20}},
  };
  for (const TColorCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TAtomColor color{1, 2, 3};
    bool unmatched = false;
    ElementColor(row.Name, color, unmatched);
    EXPECT_EQ(color, row.Expected);
    EXPECT_FALSE(unmatched);
  }
}

TEST(ElementColor, NoMatchLeavesColourAndSetsFlagWhichLaterMatchesNeverClear) {
  bool unmatched = false;
  for (const char* name : {"Xe", "Ar", "Au", ""}) {
    SCOPED_TRACE(name);
    TAtomColor color{7, 8, 9};
    ElementColor(name, color, unmatched);
    EXPECT_EQ(color, (TAtomColor{7, 8, 9}));
    EXPECT_TRUE(unmatched);
  }
  TAtomColor color;
  ElementColor("C", color, unmatched);
  EXPECT_EQ(color, (TAtomColor{210, 190, 80}));
  EXPECT_TRUE(unmatched);
}

TEST(ElementColor, NamesAreBytesNotText) {
  // A NUL or a high byte in the name is just another byte; the match is by containment.
  TAtomColor color;
  bool unmatched = false;
  ElementColor(std::string("\xC3\x9F" "\0Fe", 5), color, unmatched);
  EXPECT_EQ(color, (TAtomColor{15, 230, 250}));
  EXPECT_FALSE(unmatched);
}

TAtomColor WholeNameColor(std::string_view name) {
  TAtomColor color;
  bool unmatched = false;
  ElementColor(name, color, unmatched);
  return unmatched ? kUnmatchedColor : color;
}

// The scan of a name in pieces gives ElementColor's answer for the whole name,
// wherever the pieces are cut: names of the rules' letters in both cases, so
// that texts meet across a cut, with a NUL and a high byte now and then.
TEST(NameColorScan, AnyCutGivesTheColourOfTheWholeName) {
  static constexpr char kLetters[] = "sSiIcClLbBrRfFeEaAmMgGnNzZuUoOhHpPkK\0\xE9x";
  std::mt19937 random(11);
  TNameColorScan scan;
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    for (std::size_t n = random() % 7; n > 0; --n) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::size_t cut = random() % (name.size() + 1), cut2 = cut + random() % (name.size() - cut + 1);
    scan.Start();
    scan.Feed(std::string_view(name).substr(0, cut));
    scan.Feed(std::string_view(name).substr(cut, cut2 - cut));
    scan.Feed(std::string_view(name).substr(cut2));
    SCOPED_TRACE(::testing::PrintToString(name));
    ASSERT_EQ(scan.Color(), WholeNameColor(name));
  }
  scan.Start();
  EXPECT_EQ(scan.Color(), kUnmatchedColor) << "an empty name matches no rule";
}

}  // namespace
}  // namespace vantrel
