/*
 * Finds the colour of names that are not one byte long in a table where the hash gives each name a
 * single slot, and a miss overwrites whatever name held it.
 */
#include "molecule/NameColorCache.h"

#include <cstring>

namespace vantrel {

namespace {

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

}  // namespace

TAtomColor TNameColorCache::LongerName(std::string_view name) {
  if (name.size() > kMaxNameLength) return AtomColorOf(name);
  TSlot& slot = Slots_[HashName(name) & (kSlotCount - 1)];
  // An empty slot's length, 0xFF, equals no size up to 14, so it always misses.
  if (slot.Length != name.size() || !SameBytes(slot.Name, name)) {
    slot.Color = AtomColorOf(name);
    slot.Length = static_cast<std::uint8_t>(name.size());
    // An empty name may have a null data pointer, which memcpy must not get.
    if (!name.empty()) std::memcpy(slot.Name, name.data(), name.size());
  }
  return slot.Color;
}

}  // namespace vantrel
