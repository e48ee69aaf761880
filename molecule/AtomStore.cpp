#include "molecule/AtomStore.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "core/Error.h"
#include "core/HugePages.h"
#include "core/Parallel.h"
#include "core/Simd.h"

namespace vantrel {

namespace {

void Reserve(TAtomStore& store, std::int32_t capacity) {
  try {
    store.AtomCoords.reserve(static_cast<std::size_t>(capacity) * 3);
    store.AtomColors.reserve(static_cast<std::size_t>(capacity));
  } catch (const std::length_error&) {
    throw std::bad_alloc();  // more than the arrays can ever hold is no memory too
  }
  // Large arrays are filled front to back right after they are reserved;
  // with 4 KiB pages the page faults cost more than the atoms.
  AdviseHugePages(store.AtomCoords.data(), store.AtomCoords.capacity() * sizeof(float));
  AdviseHugePages(store.AtomColors.data(), store.AtomColors.capacity() * sizeof(TAtomColor));
  store.AtomCapacity = capacity;
}

// Room for at least one more atom. Doubling keeps appends amortised O(1);
// only reserved, so pages are touched as atoms arrive. While growing, the old
// and new arrays coexist: 16 bytes per atom stored, twice.
bool GrowForOneMore(TAtomStore& store) {
  const std::int32_t capacity = store.AtomCapacity;
  if (capacity >= kMaxAtomCount) return false;
  Reserve(store, capacity < kFirstAtomCapacity
                     ? kFirstAtomCapacity
                     : static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{capacity} * 2, kMaxAtomCount)));
  return true;
}

}  // namespace

void AddAtom(TAtomStore& store, std::string_view name, float x, float y, float z) {
  AddColoredAtom(store, AtomColorOf(name), x, y, z);
}

void AddColoredAtom(TAtomStore& store, TAtomColor color, float x, float y, float z) {
  const std::int32_t i = store.AtomCount;
  const std::size_t stored = store.AtomColors.size();
  if (i < 0 || static_cast<std::size_t>(i) > stored || store.AtomCoords.size() != stored * 3) return;
  const bool append = static_cast<std::size_t>(i) == stored;
  if (append && i >= store.AtomCapacity && !GrowForOneMore(store)) return;

  // The flag is only ever true here if a caller left it so; it then wins, as
  // it would have after the rule lookup.
  if (store.UnmatchedElement) {
    color = kUnmatchedColor;
    store.UnmatchedElement = false;
  }
  if (append) {
    store.AtomColors.push_back(color);
    store.AtomCoords.push_back(x);
    store.AtomCoords.push_back(y);
    store.AtomCoords.push_back(z);
  } else {
    const std::size_t at = static_cast<std::size_t>(i) * 3;
    store.AtomColors[static_cast<std::size_t>(i)] = color;
    store.AtomCoords[at] = x;
    store.AtomCoords[at + 1] = y;
    store.AtomCoords[at + 2] = z;
  }
  store.AtomCount = i + 1;
}

std::size_t AddAtomRoom(TAtomStore& store, std::size_t count) {
  const std::int32_t i = store.AtomCount;
  const std::size_t stored = store.AtomColors.size();
  if (count == 0 || i < 0 || static_cast<std::size_t>(i) > stored || store.AtomCoords.size() != stored * 3) return 0;
  const auto at = static_cast<std::size_t>(i);
  // Stale atoms are overwritten first, the rest appended.
  const std::size_t overwritten = std::min(count, stored - at);
  const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(at + count), kMaxAtomCount);
  while (store.AtomCapacity < wanted && GrowForOneMore(store)) {
  }
  const std::size_t room = static_cast<std::size_t>(store.AtomCapacity) - stored;
  const std::size_t appended = std::min(count - overwritten, room);
  // Within the capacity reserved: no allocation, nothing to throw.
  store.AtomCoords.resize(3 * (stored + appended));
  store.AtomColors.resize(stored + appended);
  store.AtomCount = i + static_cast<std::int32_t>(overwritten + appended);
  return overwritten + appended;
}

void PrefaultAtomRoom(const TAtomStore& store, std::size_t count, const TParallel& parallel) {
  const std::size_t stored = store.AtomColors.size();
  const std::size_t end = std::min(stored + count, static_cast<std::size_t>(store.AtomCapacity));
  if (end <= stored) return;
  // The room lies past the entries stored, within the capacity reserved.
  const auto prefault = [&](const void* data, std::size_t entrySize) {
    PrefaultPages(static_cast<const char*>(data) + stored * entrySize, (end - stored) * entrySize);
  };
  parallel.Run([&] {
    tbb::parallel_invoke([&] { prefault(store.AtomCoords.data(), 3 * sizeof(float)); },
                         [&] { prefault(store.AtomColors.data(), sizeof(TAtomColor)); });
  });
}

void AddColoredAtoms(TAtomStore& store, const float* coords, const TAtomColor* colors, std::size_t count) {
  const std::int32_t i = store.AtomCount;
  const std::size_t added = AddAtomRoom(store, count);
  if (added == 0) return;
  const auto at = static_cast<std::size_t>(i);
  std::copy(coords, coords + 3 * added, store.AtomCoords.begin() + static_cast<std::ptrdiff_t>(3 * at));
  std::copy(colors, colors + added, store.AtomColors.begin() + static_cast<std::ptrdiff_t>(at));
  if (store.UnmatchedElement) {
    store.AtomColors[at] = kUnmatchedColor;
    store.UnmatchedElement = false;
  }
}

void ReserveAtoms(TAtomStore& store, std::int32_t atomCount) {
  const std::int32_t wanted = std::min(std::max(atomCount, kFirstAtomCapacity), kMaxAtomCount);
  if (wanted > store.AtomCapacity) Reserve(store, wanted);
}

namespace {

#if VANTREL_SIMD_SSE2
// The extremes of atoms [first, last) four atoms (three vectors) at a time,
// in no particular order; false where that order could matter or the values
// cannot be bounded: a bound that is a zero (which of -0 and +0 is met first
// decides it), a NaN, or too few atoms to fill the vectors.
bool WideBounds(const float* c, std::int64_t first, std::int64_t last, TBounds& b) {
  const std::int64_t atoms = last - first;
  if (atoms < 8) return false;
  const float* p = c + 3 * first;
  // Lanes: lo0 = x0 y0 z0 x1, lo1 = y1 z1 x2 y2, lo2 = z2 x3 y3 z3.
  __m128 lo0 = _mm_loadu_ps(p), lo1 = _mm_loadu_ps(p + 4), lo2 = _mm_loadu_ps(p + 8);
  __m128 hi0 = lo0, hi1 = lo1, hi2 = lo2;
  __m128 unordered = _mm_or_ps(_mm_cmpunord_ps(lo0, lo1), _mm_cmpunord_ps(lo2, lo2));
  std::int64_t i = 4;
  for (; i + 4 <= atoms; i += 4) {
    const __m128 v0 = _mm_loadu_ps(p + 3 * i), v1 = _mm_loadu_ps(p + 3 * i + 4), v2 = _mm_loadu_ps(p + 3 * i + 8);
    lo0 = _mm_min_ps(lo0, v0);
    lo1 = _mm_min_ps(lo1, v1);
    lo2 = _mm_min_ps(lo2, v2);
    hi0 = _mm_max_ps(hi0, v0);
    hi1 = _mm_max_ps(hi1, v1);
    hi2 = _mm_max_ps(hi2, v2);
    unordered = _mm_or_ps(unordered, _mm_or_ps(_mm_cmpunord_ps(v0, v1), _mm_cmpunord_ps(v2, v2)));
  }
  if (_mm_movemask_ps(unordered) != 0) return false;
  alignas(16) float lo[12], hi[12];
  _mm_store_ps(lo, lo0);
  _mm_store_ps(lo + 4, lo1);
  _mm_store_ps(lo + 8, lo2);
  _mm_store_ps(hi, hi0);
  _mm_store_ps(hi + 4, hi1);
  _mm_store_ps(hi + 8, hi2);
  // Lane k of the twelve holds axis k % 3.
  float minOf[3] = {lo[0], lo[1], lo[2]}, maxOf[3] = {hi[0], hi[1], hi[2]};
  for (int k = 3; k < 12; ++k) {
    minOf[k % 3] = std::min(minOf[k % 3], lo[k]);
    maxOf[k % 3] = std::max(maxOf[k % 3], hi[k]);
  }
  for (; i < atoms; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const float v = p[3 * i + axis];
      if (v != v) return false;
      minOf[axis] = std::min(minOf[axis], v);
      maxOf[axis] = std::max(maxOf[axis], v);
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (minOf[axis] == 0.0f || maxOf[axis] == 0.0f) return false;
  }
  b = {minOf[0], maxOf[0], minOf[1], maxOf[1], minOf[2], maxOf[2]};
  return true;
}
#endif

}  // namespace

// Strict compares keep the first extreme met, which only matters for -0
// against +0; any other extreme is the same value however the atoms are
// visited, so the wide route may take them in its own order.
TBounds BoundsFromTheTop(const float* c, std::int64_t first, std::int64_t last) {
#if VANTREL_SIMD_SSE2
  if (TBounds b; WideBounds(c, first, last, b)) return b;
#endif
  const float* top = c + (last - 1) * 3;
  float xMin = top[0], xMax = top[0], yMin = top[1], yMax = top[1], zMin = top[2], zMax = top[2];
  for (std::int64_t i = last - 2; i >= first; --i) {
    const float* p = c + i * 3;
    if (p[0] < xMin) xMin = p[0];
    if (p[0] > xMax) xMax = p[0];
    if (p[1] < yMin) yMin = p[1];
    if (p[1] > yMax) yMax = p[1];
    if (p[2] < zMin) zMin = p[2];
    if (p[2] > zMax) zMax = p[2];
  }
  return {xMin, xMax, yMin, yMax, zMin, zMax};
}

void VisitBelow(TBounds& b, const TBounds& lower) {
  if (lower.XMin < b.XMin) b.XMin = lower.XMin;
  if (lower.XMax > b.XMax) b.XMax = lower.XMax;
  if (lower.YMin < b.YMin) b.YMin = lower.YMin;
  if (lower.YMax > b.YMax) b.YMax = lower.YMax;
  if (lower.ZMin < b.ZMin) b.ZMin = lower.ZMin;
  if (lower.ZMax > b.ZMax) b.ZMax = lower.ZMax;
}

namespace {

// Never trust AtomCount beyond what the arrays hold.
std::int64_t AtomsHeld(const TAtomStore& store) {
  return std::min<std::int64_t>(store.AtomCount, static_cast<std::int64_t>(store.AtomCoords.size() / 3));
}

// Slices of this many atoms (768 KiB of coordinates) are bounded by one task,
// so a million atoms spread over fifteen threads; below two slices one thread
// is faster than handing work out.
constexpr std::int64_t kBoundsSlice = std::int64_t{1} << 16;

}  // namespace

void ComputeBounds(TAtomStore& store) {
  const std::int64_t count = AtomsHeld(store);
  if (count <= 0) return;
  const float* c = store.AtomCoords.data();
  // Atom 0 is the seed; the others are visited from the last one down.
  TBounds b{c[0], c[0], c[1], c[1], c[2], c[2]};
  if (count > 1) VisitBelow(b, BoundsFromTheTop(c, 1, count));
  store.Bounds = b;
}

namespace {

// BoundsFromTheTop of atoms [first, last), first < last, in slices side by
// side when there are many.
TBounds BoundsFromTheTopInSlices(const float* c, std::int64_t first, std::int64_t last, const TParallel& parallel) {
  const std::int64_t slices = (last - first) / kBoundsSlice;
  if (parallel.Sequential() || slices < 2) return BoundsFromTheTop(c, first, last);
  // Visiting the slices' own extremes from the last slice down is visiting
  // their atoms from the last one down: the same compares pick the same values.
  std::vector<TBounds> sliceBounds(static_cast<std::size_t>(slices));
  const auto sliceFirst = [&](std::int64_t s) { return first + s * (last - first) / slices; };
  parallel.Run([&] {
    tbb::parallel_for(std::int64_t{0}, slices, [&](std::int64_t s) {
      sliceBounds[static_cast<std::size_t>(s)] = BoundsFromTheTop(c, sliceFirst(s), sliceFirst(s + 1));
    });
  });
  TBounds b = sliceBounds.back();
  for (std::int64_t s = slices - 2; s >= 0; --s) VisitBelow(b, sliceBounds[static_cast<std::size_t>(s)]);
  return b;
}

}  // namespace

void ComputeBounds(TAtomStore& store, const TParallel& parallel) {
  const std::int64_t count = AtomsHeld(store);
  if (count > 0) store.Bounds = BoundsOf(store.AtomCoords.data(), count, parallel);
}

TBounds BoundsOf(const float* c, std::int64_t count, const TParallel& parallel) {
  // Atom 0 is the seed; the others are visited from the last one down.
  TBounds b{c[0], c[0], c[1], c[1], c[2], c[2]};
  if (count > 1) VisitBelow(b, BoundsFromTheTopInSlices(c, 1, count, parallel));
  return b;
}

void TBoundsOfParts::Add(const TAtomStore& part, std::int64_t count, const TParallel& parallel) {
  count = std::min(count, AtomsHeld(part));
  if (count <= 0) return;
  const float* c = part.AtomCoords.data();
  // All atoms but the very first are visited from the last one down, so each
  // part's extremes come before those of the part ahead of it.
  std::int64_t first = 0;
  if (!HasSeed_) {
    std::copy(c, c + 3, Seed_);
    HasSeed_ = true;
    first = 1;
  }
  if (first < count) Parts_.push_back(BoundsFromTheTopInSlices(c, first, count, parallel));
}

TBounds TBoundsOfParts::Bounds() const {
  if (!HasSeed_) return {};
  TBounds b{Seed_[0], Seed_[0], Seed_[1], Seed_[1], Seed_[2], Seed_[2]};
  for (auto part = Parts_.rbegin(); part != Parts_.rend(); ++part) VisitBelow(b, *part);
  return b;
}

}  // namespace vantrel
