#include "molecule/NameColorCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(NameColorCache, GivesTheRulesColourToEveryName) {
  // Names that collide, differ by one byte, are long, or contain odd bytes;
  // each is looked up twice so the second answer comes from the cache.
  std::vector<std::string> names = {"C",   "c",    "CA",  "Ca",   "Cl",  "Xe", "",
                                    "Hn",  "HN",   "sI",  "NaCl", "OW",  "Fe2+",
                                    "C1",  "C2",   "Ar",  "Au",   "xyzxyzxyzxyzxy",
                                    "xyzxyzxyzxyzxyz", "xyzxyzxyzxyzxyzC", std::string("\0C", 2),
                                    std::string("\0", 1), "\xff\xfe"};
  for (int i = 0; i < 600; ++i) {
    std::string name = std::to_string(i);
    if (i % 7 == 0) name += 'B';
    names.push_back(name);
  }
  TNameColorCache cache;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      TAtomColor expected;
      bool unmatched = false;
      ElementColor(name, expected, unmatched);
      if (unmatched) expected = kUnmatchedColor;
      EXPECT_EQ(cache.ColorOf(name), expected);
    }
  }
}

}  // namespace
}  // namespace vantrel
