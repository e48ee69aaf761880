/*
 * Sizes four bitmaps of one drawing from its width, height and band shift, grows their buffers and
 * points row views into them; the bits mean nothing until Clear has run on their rows.
 */
#include "render/CoverageBitmaps.h"

namespace vantrel {

void TBitRows::Clear(std::int32_t r0, std::int32_t r1, std::int64_t columns) const {
  for (std::int32_t y = r0; y < r1; ++y) {
    std::uint64_t* row = Row(y);
    std::fill(row, row + Stride, ~0ull);
    std::fill(row, row + WordsPerRow, 0ull);
    // At 100 columns, bits 36 to 63 of the second word are set. A multiple of 64 must skip this,
    // as a shift by 0 would mark the last 64 real columns written.
    if (columns % 64 != 0) row[WordsPerRow - 1] = ~0ull << (columns % 64);
  }
}

TCoverage::TCoverage(TPaintBuffers& buffers, std::int32_t width, std::int32_t height, std::int32_t bandShift)
    : Width(width), Height(height), BlockShift(std::min(bandShift, 6)) {
  const std::size_t words = (static_cast<std::size_t>(width) + 63) / 64;
  const auto subBands = static_cast<std::int32_t>((static_cast<std::int64_t>(height) + 7) / 8);
  // The signed shift gives 0 rows for height 0; height 100 with shift 6 gives 2.
  const auto blockRows = static_cast<std::int32_t>(((static_cast<std::int64_t>(height) - 1) >> BlockShift) + 1);
  SubBandCount = subBands;
  BlockColumns = static_cast<std::int64_t>(words);
  const std::size_t stride = TBitRows::StrideFor(words);
  GrowUnwritten(buffers.PixelBits, stride * static_cast<std::size_t>(height));
  GrowUnwritten(buffers.SubBandBits, stride * static_cast<std::size_t>(subBands));
  const std::size_t blockWords = (words + 63) / 64;
  const std::size_t blockStride = TBitRows::BandStrideFor(blockWords, bandShift - BlockShift);
  GrowUnwritten(buffers.BlockBits, blockStride * static_cast<std::size_t>(blockRows));
  CellColumns = (static_cast<std::int64_t>(width) + 15) / 16;
  const std::size_t cellWords = (static_cast<std::size_t>(CellColumns) + 63) / 64;
  // A band holds 2^(bandShift - 3) sub-bands, so bandShift must be at least 3.
  const std::size_t cellStride = TBitRows::BandStrideFor(cellWords, bandShift - 3);
  GrowUnwritten(buffers.CellBits, cellStride * static_cast<std::size_t>(subBands));
  Pixels = {buffers.PixelBits.data(), words, stride};
  SubBands = {buffers.SubBandBits.data(), words, stride};
  Cells = {buffers.CellBits.data(), cellWords, cellStride};
  Blocks = {buffers.BlockBits.data(), blockWords, blockStride};
}

}  // namespace vantrel
