#include "molecule/AtomStore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/Error.h"

namespace vantrel {

namespace {

// Gives the arrays room for at least one more atom. Doubling keeps appends
// amortised O(1); zero-filled like the first allocation. Peak memory while
// growing is old + new arrays: 24 bytes per atom each, about 48 MB at the step
// that makes room for a million atoms.
bool GrowForOneMore(TAtomStore& store) {
  constexpr std::int32_t kLimit = std::numeric_limits<std::int32_t>::max() / 3;
  std::int32_t capacity = store.AtomCapacity;
  if (capacity >= kLimit) return false;
  capacity = capacity < kFirstAtomCapacity ? kFirstAtomCapacity
                                           : static_cast<std::int32_t>(std::min<std::int64_t>(
                                                 std::int64_t{capacity} * 2, kLimit));
  try {
    store.AtomCoords.resize(static_cast<std::size_t>(capacity) * 3);
    store.AtomColors.resize(static_cast<std::size_t>(capacity));
  } catch (const std::bad_alloc&) {
    Fail("Out of memory");
  }
  store.AtomCapacity = capacity;
  return true;
}

std::size_t HashName(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : name) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash ^ (hash >> 16);
}

// The colour AddAtom gives a name, from the cache or the rules. Matched is
// false when no rule matched the name.
const TNameColorCache::TSlot& LookUpColor(TNameColorCache& cache, std::string_view name,
                                          TNameColorCache::TSlot& scratch) {
  const bool cacheable = name.size() <= TNameColorCache::kMaxNameLength;
  TNameColorCache::TSlot& slot =
      cacheable ? cache.Slots[HashName(name) & (TNameColorCache::kSlotCount - 1)] : scratch;
  if (cacheable && slot.Length == name.size() && std::memcmp(slot.Name, name.data(), name.size()) == 0) {
    return slot;
  }
  TAtomColor color;
  bool unmatched = false;
  ElementColor(name, color, unmatched);
  slot.Matched = !unmatched;
  slot.Color = color;
  if (cacheable) {
    slot.Length = static_cast<std::uint8_t>(name.size());
    std::memcpy(slot.Name, name.data(), name.size());
  }
  return slot;
}

}  // namespace

void AddAtom(TAtomStore& store, std::string_view name, float x, float y, float z) {
  const std::int32_t i = store.AtomCount;
  if (i < 0 || i > store.AtomCapacity) return;
  if (i == store.AtomCapacity && !GrowForOneMore(store)) return;
  if (static_cast<std::size_t>(i) >= store.AtomColors.size() ||
      static_cast<std::size_t>(i) * 3 + 3 > store.AtomCoords.size()) {
    return;  // arrays shrunk behind the store's back: never write past them
  }

  TNameColorCache::TSlot scratch;
  const TNameColorCache::TSlot& found = LookUpColor(store.ColorCache, name, scratch);
  // The flag is only ever true here if a caller left it so; it then wins, as
  // it would have after the rule lookup.
  if (!found.Matched || store.UnmatchedElement) {
    store.AtomColors[static_cast<std::size_t>(i)] = kUnmatchedColor;
    store.UnmatchedElement = false;
  } else {
    store.AtomColors[static_cast<std::size_t>(i)] = found.Color;
  }
  const std::size_t at = static_cast<std::size_t>(i) * 3;
  store.AtomCoords[at] = x;
  store.AtomCoords[at + 1] = y;
  store.AtomCoords[at + 2] = z;
  store.AtomCount = i + 1;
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
