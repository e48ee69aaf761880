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

namespace vantrel {

namespace {

void Reserve(TAtomStore& store, std::int32_t capacity) {
  try {
    store.AtomCoords.reserve(static_cast<std::size_t>(capacity) * 3);
    store.AtomColors.reserve(static_cast<std::size_t>(capacity));
  } catch (const std::bad_alloc&) {
    Fail("Out of memory");
  } catch (const std::length_error&) {
    Fail("Out of memory");
  }
  // Large arrays are filled front to back right after they are reserved;
  // with 4 KiB pages the page faults cost more than the atoms.
  AdviseHugePages(store.AtomCoords.data(), store.AtomCoords.capacity() * sizeof(float));
  AdviseHugePages(store.AtomColors.data(), store.AtomColors.capacity() * sizeof(TAtomColor));
  store.AtomCapacity = capacity;
}

// Room for at least one more atom. Doubling keeps appends amortised O(1);
// only reserved, so pages are touched as atoms arrive. While growing, the old
// and new arrays coexist: 24 bytes per atom stored, twice.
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

// The bounds of atoms [first, last) of c, visited from the last down; strict
// compares keep the first extreme met, which only matters for -0 against +0.
TBounds BoundsFromTheTop(const float* c, std::int64_t first, std::int64_t last) {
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

// b with the extremes of the atoms summed up in lower replacing its own under
// the same strict compares, as if those atoms were visited next.
void VisitBelow(TBounds& b, const TBounds& lower) {
  if (lower.XMin < b.XMin) b.XMin = lower.XMin;
  if (lower.XMax > b.XMax) b.XMax = lower.XMax;
  if (lower.YMin < b.YMin) b.YMin = lower.YMin;
  if (lower.YMax > b.YMax) b.YMax = lower.YMax;
  if (lower.ZMin < b.ZMin) b.ZMin = lower.ZMin;
  if (lower.ZMax > b.ZMax) b.ZMax = lower.ZMax;
}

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
TBounds BoundsFromTheTop(const float* c, std::int64_t first, std::int64_t last, const TParallel& parallel) {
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
  if (count > 1) VisitBelow(b, BoundsFromTheTop(c, 1, count, parallel));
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
  if (first < count) Parts_.push_back(BoundsFromTheTop(c, first, count, parallel));
}

TBounds TBoundsOfParts::Bounds() const {
  if (!HasSeed_) return {};
  TBounds b{Seed_[0], Seed_[0], Seed_[1], Seed_[1], Seed_[2], Seed_[2]};
  for (auto part = Parts_.rbegin(); part != Parts_.rend(); ++part) VisitBelow(b, *part);
  return b;
}

}  // namespace vantrel
