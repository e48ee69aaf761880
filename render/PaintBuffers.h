#pragma once
// The large storage a redraw needs (the projection's order, the sort's counts,
// the coverage bitmaps), kept from one redraw to the next so that redrawing
// the same scene does not allocate it again; each band still makes its own
// small scratch (its fill cache and list bounds). What it holds between
// redraws means nothing; it is not part of the picture or of the viewer's
// state.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace vantrel {

namespace detail {
// Blocks of 4 MiB and more are mapped on huge pages (core/HugePages.h), the
// rest start on a cache line. Raises std::bad_alloc. bytes: as allocated.
void* AllocateBuffer(std::size_t bytes);
void FreeBuffer(void* block, std::size_t bytes) noexcept;
}  // namespace detail

// Leaves new elements default-initialised, which for plain numbers means
// unwritten: these buffers are written in full before they are read, and
// zero-filling them first would cost one more pass over memory.
template <class T>
struct TUninitAllocator {
  using value_type = T;
  TUninitAllocator() = default;
  template <class U>
  TUninitAllocator(const TUninitAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(detail::AllocateBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { detail::FreeBuffer(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  template <class U>
  friend bool operator==(const TUninitAllocator&, const TUninitAllocator<U>&) noexcept {
    return true;
  }
};

template <class T>
using TBuffer = std::vector<T, TUninitAllocator<T>>;

// Makes buffer hold exactly n elements, unwritten ones where it grows. It
// never shrinks; growing drops the old contents first, so the old and the
// new block are never held at once.
template <class T>
void GrowUnwritten(TBuffer<T>& buffer, std::size_t n) {
  if (buffer.size() >= n) return;
  if (buffer.capacity() < n) {
    buffer = TBuffer<T>();
    buffer.reserve(n);
  }
  buffer.resize(n);
}

// A disc the painter will paint: the atom, and its box's left and top edges
// plus Side - 1, which for a disc that reaches the drawing lie in
// 0 .. drawing size + Side - 2. Used while those fit 16 bits.
struct TPackedDisc {
  std::uint32_t Atom;
  std::uint16_t Left;
  std::uint16_t Top;
};

// One row of a disc as offsets from its box's left edge: [Begin, End) painted,
// [InnerBegin, InnerEnd) of it with the fill, the rest black.
struct TDiscRow {
  std::int32_t Begin, InnerBegin, InnerEnd, End;
};

// Atoms go in tiles of 2^kTileShift, tile t holding atoms t x 2^kTileShift
// on; a tile's box is the smallest and largest screen x and y of its atoms.
constexpr std::size_t kTileShift = 5;
struct TTileBox {
  std::int32_t MinX, MaxX, MinY, MaxY;
};

// A cell of atoms as one redraw's view shows it: every disc of its atoms has
// its box's left edge in [Left0, Left1] and top edge in [Top0, Top1], and
// every atom's depth lies in [DepthLo, DepthHi].
struct TCellView {
  std::int64_t Left0, Left1, Top0, Top1;
  std::int32_t DepthLo, DepthHi;
};

// A disc a band of the cells route paints: nearest first by Key, (the top
// depth of its step - its depth) x 2^32 + (2^32 - 1 - atom); its box's left
// and top edges.
struct TCellEntry {
  std::uint64_t Key;
  std::int32_t Left, Top;
};

// A band's storage in the cells route: the discs waiting for each step, one
// cell's projection, and the buckets of a step's discs.
struct TCellBandScratch {
  std::vector<std::vector<TCellEntry>> Pending;
  std::vector<std::int32_t> Projected;
  std::vector<TCellEntry> Placed, Left;
  std::vector<std::uint32_t> BucketStart, BucketNext;
};

struct TPaintBuffers {
  // The order of the discs to paint: packed while positions fit 16 bits,
  // else atom numbers alone (positions then come from the projection).
  TBuffer<TPackedDisc> Packed, PackedScratch;
  TBuffer<std::uint32_t> Numbered, NumberedScratch;
  // The depth sort's counters, a row per slice of atoms, and where each
  // (depth, band) group starts.
  std::vector<std::uint32_t> Counts;
  std::vector<std::uint32_t> Starts;
  std::vector<std::int32_t> RunDepthIndex;
  std::vector<TTileBox> Tiles;
  // The depths the last sort saw, where the next one counts first (none yet
  // while GuessHi is below GuessLo).
  std::int32_t GuessLo = 0, GuessHi = -1;
  // Coverage: a bit per pixel, per 8-row sub-band a bit per column covered in
  // all its rows, per cell and per block a bit when all of it is covered.
  TBuffer<std::uint64_t> PixelBits, SubBandBits, CellBits, BlockBits;
  // The cells route: each cell's view, the cells each band may open by the
  // step of depths at which they are decided, and each band's storage.
  std::vector<TCellView> CellViews;
  std::vector<std::uint32_t> BandCells;
  std::vector<TCellBandScratch> CellBands;
  // The rows of the disc last painted, while it is small enough to tabulate.
  std::int32_t RowsSide = 0;
  std::vector<TDiscRow> Rows;
};

}  // namespace vantrel
