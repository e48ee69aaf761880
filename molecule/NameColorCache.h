#pragma once
// Remembers the colour the element rules give recently seen atom names, so a
// file of a million atoms with a handful of element names runs the rule table
// only a handful of times. A memo of ElementColor and nothing else: any name,
// cached or not, gets exactly ElementColor's answer. One cache serves one
// thread at a time; each piece of a parallel read has its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "molecule/AtomColor.h"

namespace vantrel {

class TNameColorCache {
 public:
  // The colour of name: the first matching rule's, or kUnmatchedColor when no
  // rule matches.
  TAtomColor ColorOf(std::string_view name) {
    if (name.size() == 1) {
      TOneByteSlot& slot = OneByte_[static_cast<unsigned char>(name[0])];
      if (!slot.Known) {
        slot.Color = AtomColorOf(name);
        slot.Known = true;
      }
      return slot.Color;
    }
    return LongerName(name);
  }

 private:
  // Short names only; longer ones go through the rules every time.
  static constexpr std::size_t kSlotCount = 256;  // a power of two
  static constexpr std::size_t kMaxNameLength = 14;
  static constexpr std::uint8_t kEmptySlot = 0xFF;
  struct TSlot {
    std::uint8_t Length = kEmptySlot;
    char Name[kMaxNameLength] = {};
    TAtomColor Color;
  };
  // One-byte names, the commonest (H, C, N, O), by their byte: no hash, no compare.
  struct TOneByteSlot {
    bool Known = false;
    TAtomColor Color;
  };

  TAtomColor LongerName(std::string_view name);

  std::array<TSlot, kSlotCount> Slots_{};
  std::array<TOneByteSlot, 256> OneByte_{};
};

}  // namespace vantrel
