/*
 * Picks an atom's base colour by testing its name against an ordered table of one- and two-byte
 * texts, in two ways that must agree. ElementColor searches a whole name rule by rule, and
 * AtomColorOf wraps it with the fallback colour. TNameColorScan takes the name in pieces: Feed
 * collects a bit for each text seen, and Color then walks the rules in table order. The bit tables
 * are built from the rule table at compile time, so a changed rule reaches both ways.
 */
#include "molecule/AtomColor.h"

#include <array>
#include <iterator>

namespace vantrel {

namespace {

struct TElementRule {
  std::array<std::string_view, 3> Variants;
  // Entries past this count are empty views; find would match one at position 0 of any name, so
  // loops must stop here.
  std::size_t VariantCount;
  TAtomColor Color;
};

// Order matters: every two-letter rule comes before every one-letter rule, so
// "Cl" is chlorine rather than carbon, and the first rule that matches wins
// even when a later rule matches further left in the name ("NaCl" is chlorine).
// Variants are case-sensitive; only the forms listed count ("sI" is not silicon).
constexpr TElementRule kElementRules[] = {
    {{"si", "Si", "SI"}, 3, {100, 180, 150}},
    {{"cl", "Cl", "CL"}, 3, {180, 120, 10}},
    {{"br", "Br", "BR"}, 3, {80, 180, 190}},
    {{"fe", "Fe", "FE"}, 3, {15, 230, 250}},
    {{"ca", "Ca", "CA"}, 3, {10, 195, 235}},
    {{"mg", "Mg", "MG"}, 3, {85, 200, 240}},
    {{"na", "Na", "NA"}, 3, {10, 140, 230}},
    {{"sr", "Sr", "SR"}, 3, {10, 200, 220}},
    {{"zn", "Zn", "ZN"}, 3, {10, 90, 190}},
    {{"cu", "Cu", "CU"}, 3, {50, 110, 200}},
    {{"cr", "Cr", "CR"}, 3, {20, 110, 210}},
    {{"se", "Se", "SE"}, 3, {50, 200, 230}},
    {{"mo", "Mo", "MO"}, 3, {30, 100, 140}},
    {{"mn", "Mn", "MN"}, 3, {40, 90, 160}},
    {{"co", "Co", "CO"}, 3, {30, 95, 180}},
    {{"hn", "HN"}, 2, {130, 130, 130}},
    {{"c", "C"}, 2, {210, 190, 80}},
    {{"h", "H"}, 2, {120, 250, 90}},
    {{"n", "N"}, 2, {170, 100, 20}},
    {{"o", "O"}, 2, {190, 100, 20}},
    {{"p", "P"}, 2, {150, 120, 20}},
    {{"s", "S"}, 2, {140, 90, 50}},
    {{"b", "B"}, 2, {210, 100, 70}},
    {{"i", "I"}, 2, {110, 90, 30}},
    {{"k", "K"}, 2, {80, 190, 210}},
};
static_assert(std::size(kElementRules) == 25);

// For the scan: every rule text gets a bit, by its length, in rule order.
struct TRuleTextBits {
  std::array<std::uint64_t, 256> OneByte{};  // the texts a byte is
  std::array<std::uint64_t, 256> First{};    // the two-byte texts a byte begins
  std::array<std::uint64_t, 256> Second{};   // the two-byte texts a byte ends
  // Indexed like kElementRules: the bits of a rule's own variants, split by text length.
  std::array<std::uint64_t, std::size(kElementRules)> RuleOneByte{}, RuleTwoBytes{};
};

// One- and two-byte texts are numbered separately, from 0 each. "Cl" is the fifth two-byte text,
// so it gets bit 4 in First['C'] and Second['l'].
constexpr TRuleTextBits MakeRuleTextBits() {
  TRuleTextBits bits;
  int one = 0, two = 0;
  for (std::size_t r = 0; r < std::size(kElementRules); ++r) {
    const TElementRule& rule = kElementRules[r];
    for (std::size_t v = 0; v < rule.VariantCount; ++v) {
      const std::string_view text = rule.Variants[v];
      if (text.size() == 1) {
        const std::uint64_t bit = std::uint64_t{1} << one++;
        bits.OneByte[static_cast<unsigned char>(text[0])] |= bit;
        bits.RuleOneByte[r] |= bit;
      } else {
        const std::uint64_t bit = std::uint64_t{1} << two++;
        bits.First[static_cast<unsigned char>(text[0])] |= bit;
        bits.Second[static_cast<unsigned char>(text[1])] |= bit;
        bits.RuleTwoBytes[r] |= bit;
      }
    }
  }
  return bits;
}

constexpr TRuleTextBits kRuleTextBits = MakeRuleTextBits();
static_assert(kRuleTextBits.First[0] == 0, "a NUL begins no rule text, so the scan may start after one");

constexpr std::size_t RuleTexts(std::size_t length) {
  std::size_t count = 0;
  for (const TElementRule& rule : kElementRules) {
    for (std::size_t v = 0; v < rule.VariantCount; ++v) count += rule.Variants[v].size() == length;
  }
  return count;
}
// Together the 65 texts would overflow a single mask, hence one mask per length.
static_assert(RuleTexts(1) <= 64 && RuleTexts(2) <= 64, "each length's texts fit one 64-bit mask");
static_assert(RuleTexts(1) + RuleTexts(2) == 65, "every rule text is one or two bytes");

}  // namespace

void SetRGB(TAtomColor& color, std::int32_t red, std::int32_t green, std::int32_t blue) {
  color.R = static_cast<std::uint8_t>(red);
  color.G = static_cast<std::uint8_t>(green);
  color.B = static_cast<std::uint8_t>(blue);
}

void ElementColor(std::string_view name, TAtomColor& color, bool& unmatchedElement) {
  for (const TElementRule& rule : kElementRules) {
    for (std::size_t v = 0; v < rule.VariantCount; ++v) {
      if (name.find(rule.Variants[v]) != std::string_view::npos) {
        SetRGB(color, rule.Color.R, rule.Color.G, rule.Color.B);
        return;
      }
    }
  }
  unmatchedElement = true;
}

void TNameColorScan::Feed(std::string_view bytes) {
  std::uint64_t one = OneByte_, two = TwoBytes_;
  unsigned char previous = Previous_;
  for (const char c : bytes) {
    // Plain char may be signed, and a byte from 0x80 up would then give a wrong index.
    const auto b = static_cast<unsigned char>(c);
    one |= kRuleTextBits.OneByte[b];
    // A bit survives only if both bytes belong to the same text: 'C' then 'l' share just bit 4, as
    // "cl" (bit 3) is missing from First['C'].
    two |= kRuleTextBits.First[previous] & kRuleTextBits.Second[b];
    previous = b;
  }
  OneByte_ = one;
  TwoBytes_ = two;
  // Kept for the next call, so a pair split between two pieces is still found; an empty piece
  // changes nothing.
  Previous_ = previous;
}

TAtomColor TNameColorScan::Color() const {
  for (std::size_t r = 0; r < std::size(kElementRules); ++r) {
    // "CO" sets bits for "C", "O" and "CO", yet the "CO" rule stands earlier and gives {30, 95,
    // 180}.
    if ((OneByte_ & kRuleTextBits.RuleOneByte[r]) != 0 || (TwoBytes_ & kRuleTextBits.RuleTwoBytes[r]) != 0) {
      return kElementRules[r].Color;
    }
  }
  return kUnmatchedColor;
}

TAtomColor AtomColorOf(std::string_view name) {
  TAtomColor color;
  bool unmatched = false;
  ElementColor(name, color, unmatched);
  return unmatched ? kUnmatchedColor : color;
}

}  // namespace vantrel
