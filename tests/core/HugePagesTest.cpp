#include "core/HugePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vantrel {
namespace {

TEST(MapHugePages, BlocksStartOnAHugePageAndAreZeroAndWritableToTheirRoundedEnd) {
  for (const std::size_t bytes : {std::size_t{1}, kHugePageBytes, kHugePageBytes + 1, 5 * kHugePageBytes + 7}) {
    SCOPED_TRACE(bytes);
    auto* const block = static_cast<unsigned char*>(MapHugePages(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes, 0u);
    const std::size_t length = RoundUpToHugePages(bytes);
    EXPECT_EQ(length % kHugePageBytes, 0u);
    EXPECT_GE(length, bytes);
    EXPECT_TRUE(std::all_of(block, block + length, [](unsigned char c) { return c == 0; }));
    // Trimming the mapping too far would fault here.
    std::fill(block, block + length, static_cast<unsigned char>(0xA5));
    EXPECT_EQ(block[length - 1], 0xA5);
    UnmapHugePages(block, bytes);
  }
}

TEST(MapHugePages, RefusesSizesThatCannotBeRounded) {
  EXPECT_EQ(MapHugePages(0), nullptr);
  EXPECT_EQ(MapHugePages(SIZE_MAX - kHugePageBytes), nullptr);
}

// Advice and faulting in ahead touch no byte, also over ranges that start and
// end inside a page, in memory from the heap.
TEST(HugePageAdvice, LeavesContentsAsTheyWere) {
  std::vector<std::uint32_t> data(3 * kHugePageBytes / sizeof(std::uint32_t) + 1234);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint32_t>(i * 2654435761u);
  const std::vector<std::uint32_t> before = data;
  AdviseHugePages(data.data() + 3, (data.size() - 5) * sizeof(std::uint32_t));
  PrefaultPages(data.data() + 17, (data.size() - 40) * sizeof(std::uint32_t));
  PrefaultPages(data.data() + 1, 10);  // within one page: nothing to fault
  EXPECT_EQ(data, before);
}

}  // namespace
}  // namespace vantrel
