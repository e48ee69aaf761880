#include "molecule/AtomStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/Error.h"

namespace vantrel {

namespace {

constexpr std::int32_t kAtomLimit = std::numeric_limits<std::int32_t>::max() / 3;

// Large arrays are filled front to back right after they are reserved; with
// 4 KiB pages the page faults cost more than the atoms. The hint is advisory:
// where huge pages are unavailable nothing changes.
template <class T>
void AdviseHugePages(std::vector<T>& array) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(array.data());
  const std::uintptr_t end = begin + array.capacity() * sizeof(T);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = end & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void Reserve(TAtomStore& store, std::int32_t capacity) {
  try {
    store.AtomCoords.reserve(static_cast<std::size_t>(capacity) * 3);
    store.AtomColors.reserve(static_cast<std::size_t>(capacity));
  } catch (const std::bad_alloc&) {
    Fail("Out of memory");
  } catch (const std::length_error&) {
    Fail("Out of memory");
  }
  AdviseHugePages(store.AtomCoords);
  AdviseHugePages(store.AtomColors);
  store.AtomCapacity = capacity;
}

// Room for at least one more atom. Doubling keeps appends amortised O(1);
// only reserved, so pages are touched as atoms arrive. While growing, the old
// and new arrays coexist: 24 bytes per atom stored, twice.
bool GrowForOneMore(TAtomStore& store) {
  const std::int32_t capacity = store.AtomCapacity;
  if (capacity >= kAtomLimit) return false;
  Reserve(store, capacity < kFirstAtomCapacity
                     ? kFirstAtomCapacity
                     : static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{capacity} * 2, kAtomLimit)));
  return true;
}

// Names are a byte or two; a plain loop beats a call to memcmp.
bool SameBytes(const char* stored, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (stored[i] != name[i]) return false;
  }
  return true;
}

std::size_t HashName(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : name) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash ^ (hash >> 16);
}

// The cached rule result for name, filling the cache on a miss; nullptr for a
// name too long to cache.
const TNameColorCache::TSlot* LookUpColor(TNameColorCache& cache, std::string_view name) {
  if (name.size() > TNameColorCache::kMaxNameLength) return nullptr;
  TNameColorCache::TSlot& slot = cache.Slots[HashName(name) & (TNameColorCache::kSlotCount - 1)];
  if (slot.Length == name.size() && SameBytes(slot.Name, name)) return &slot;
  bool unmatched = false;
  ElementColor(name, slot.Color, unmatched);
  slot.Matched = !unmatched;
  slot.Length = static_cast<std::uint8_t>(name.size());
  if (!name.empty()) std::memcpy(slot.Name, name.data(), name.size());
  return &slot;
}

// The colour the rules give name, through the cache; false when no rule matched.
bool CachedColor(TNameColorCache& cache, std::string_view name, TAtomColor& color) {
  if (name.size() == 1) {
    TNameColorCache::TOneByteSlot& slot = cache.OneByte[static_cast<unsigned char>(name[0])];
    if (!slot.Known) {
      bool unmatched = false;
      ElementColor(name, slot.Color, unmatched);
      slot.Matched = !unmatched;
      slot.Known = true;
    }
    color = slot.Color;
    return slot.Matched;
  }
  if (const TNameColorCache::TSlot* found = LookUpColor(cache, name)) {
    color = found->Color;
    return found->Matched;
  }
  bool unmatched = false;
  ElementColor(name, color, unmatched);
  return !unmatched;
}

}  // namespace

void AddAtom(TAtomStore& store, std::string_view name, float x, float y, float z) {
  const std::int32_t i = store.AtomCount;
  const std::size_t stored = store.AtomColors.size();
  if (i < 0 || static_cast<std::size_t>(i) > stored || store.AtomCoords.size() != stored * 3) return;
  const bool append = static_cast<std::size_t>(i) == stored;
  if (append && i >= store.AtomCapacity && !GrowForOneMore(store)) return;

  TAtomColor color;
  const bool matched = CachedColor(store.ColorCache, name, color);
  // The flag is only ever true here if a caller left it so; it then wins, as
  // it would have after the rule lookup.
  if (!matched || store.UnmatchedElement) {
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

void ReserveAtoms(TAtomStore& store, std::int32_t atomCount) {
  const std::int32_t wanted = std::min(std::max(atomCount, kFirstAtomCapacity), kAtomLimit);
  if (wanted > store.AtomCapacity) Reserve(store, wanted);
}

void ComputeBounds(TAtomStore& store) {
  // Never trust AtomCount beyond what the arrays hold.
  const std::int64_t count = std::min<std::int64_t>(
      store.AtomCount, static_cast<std::int64_t>(store.AtomCoords.size() / 3));
  if (count <= 0) return;
  const float* c = store.AtomCoords.data();
  float xMin = c[0], xMax = c[0], yMin = c[1], yMax = c[1], zMin = c[2], zMax = c[2];
  // Strict compares keep the first extreme met (visiting from the last atom
  // down), which only matters for -0 against +0.
  for (std::int64_t i = count - 1; i >= 1; --i) {
    const float* p = c + i * 3;
    if (p[0] < xMin) xMin = p[0];
    if (p[0] > xMax) xMax = p[0];
    if (p[1] < yMin) yMin = p[1];
    if (p[1] > yMax) yMax = p[1];
    if (p[2] < zMin) zMin = p[2];
    if (p[2] > zMax) zMax = p[2];
  }
  store.Bounds = {xMin, xMax, yMin, yMax, zMin, zMax};
}

}  // namespace vantrel
