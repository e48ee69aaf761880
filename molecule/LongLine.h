#pragma once
// A line too long for the reader's window, split while it streams past in
// pieces. It keeps only what the reader needs of the line: whether a Ctrl-Z
// opens it, whether it is empty or a comment, its field count, of its first
// field the colour its name gives and whether it is digits only (a count
// line), and its second to fourth fields while it has no more than four.
// The first field is not kept unless asked for, nothing after a NUL (which
// ends the line's content), nor any field once a fifth one begins: a 4 GB line
// of NULs, a line of one 1 GB field or a 1 GB name costs no memory.
//
// Fields and count are those SplitFields gives for the whole line with its
// CRs dropped, however the line is cut into pieces:
//   Feed("  \"a b\"c 1"), Feed("2 \r3\0 x")  -> 4 fields: name [a b] (no colour,
//   not digits), then [c] [12] [3]

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "molecule/AtomColor.h"

namespace vantrel {

class TLongLine {
 public:
  // Begins a new line, forgetting the last one; with keepName the first
  // field's bytes are kept too, for a caller that wants the atoms' names.
  void Start(bool keepName = false);
  // The next bytes of the line, without its terminator.
  void Feed(std::string_view piece);
  // Call once the last piece has been fed.
  void Finish();

  // True as soon as the first byte fed is a Ctrl-Z: the input ends here.
  bool EndsInput() const { return EndsInput_; }
  // False for a line that trims to nothing or to a comment: it is not split.
  bool IsSplit() const { return Phase_ == TPhase::Content || Phase_ == TPhase::AfterNul; }
  // Saturated at the largest 32-bit value.
  std::int32_t FieldCount() const { return Count_; }
  // The first field's name: ElementColor's colour (kUnmatchedColor when no
  // rule matches), and whether it is one or more digits and nothing else.
  TAtomColor NameColor() const { return NameColor_.Color(); }
  bool NameIsDigits() const { return NameLength_ > 0 && FirstNonDigit_ >= NameLength_; }
  // The first field itself when Start was asked to keep it; else empty.
  const std::string& Name() const { return Name_; }
  // Fields 2 to min(FieldCount(), 4); none when FieldCount() > 4.
  const std::array<std::string, 3>& FieldsAfterName() const { return Fields_; }

 private:
  enum class TPhase : std::uint8_t { Fresh, Lead, Comment, Content, AfterNul };
  enum class TField : std::uint8_t { Between, Plain, Quoted, QuoteSeen };

  const char* FeedContent(const char* p, const char* end);
  void BeginField();
  void Keep(const char* begin, const char* end);
  bool Keeping() const { return Count_ <= 4; }

  TPhase Phase_ = TPhase::Fresh;
  TField Field_ = TField::Between;
  bool EndsInput_ = false;
  // After a NUL: whether a byte above 32 followed, so that trimming the whole
  // line would have kept the blanks before the NUL.
  bool AboveBlankAfterNul_ = false;
  std::int32_t Count_ = 0;
  // Bytes 1..32 at the end of the open quoted field kept last: trimming takes
  // them away if nothing above 32 follows on the line.
  std::size_t Pending_ = 0;
  bool KeepName_ = false;
  std::string Name_;
  TNameColorScan NameColor_;
  std::size_t NameLength_ = 0;
  std::size_t FirstNonDigit_ = SIZE_MAX;  // of the name's bytes, SIZE_MAX while all are digits
  std::array<std::string, 3> Fields_;
};

}  // namespace vantrel
