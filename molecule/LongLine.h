#pragma once
// A line too long for the reader's window, split while it streams past in
// pieces. It keeps only what the reader needs of the line: whether a Ctrl-Z
// opens it, whether it is empty or a comment, its field count, and its first
// four fields while it has no more than four. Nothing after a NUL (which ends
// the line's content) is kept, nor any field once a fifth one begins, so a
// 4 GB line of NULs costs no memory and a 1 GB name costs its own bytes.
//
// Fields and count are those SplitFields gives for the whole line with its
// CRs dropped, however the line is cut into pieces:
//   Feed("  \"a b\"c 1"), Feed("2 \r3\0 x")  -> 4 fields: [a b] [c] [12] [3]

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

class TLongLine {
 public:
  // Begins a new line, forgetting the last one.
  void Start();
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
  // The first min(FieldCount(), 4) fields; none when FieldCount() > 4.
  const std::array<std::string, 4>& Fields() const { return Fields_; }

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
  std::array<std::string, 4> Fields_;
};

}  // namespace vantrel
