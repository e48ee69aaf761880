#include "molecule/LongLine.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <limits>

#include "molecule/LineGrammar.h"

namespace vantrel {

namespace {

using detail::IsBlankOrControl;
using detail::kCtrlZ;

// A field buffer grown by one huge field is given back rather than kept.
constexpr std::size_t kKeptFieldCapacity = std::size_t{1} << 20;

// The first byte above 32 in [p, end), or end. Lines of gigabytes of NULs or
// blanks pass through here, 16 bytes at a time where it can.
const char* FindAboveBlank(const char* p, const char* end) { return detail::EndOfRun(p, end, false); }

}  // namespace

void TLongLine::Start(bool keepName) {
  KeepName_ = keepName;
  if (Name_.capacity() > kKeptFieldCapacity) {
    std::string().swap(Name_);
  } else {
    Name_.clear();
  }
  Phase_ = TPhase::Fresh;
  Field_ = TField::Between;
  EndsInput_ = false;
  AboveBlankAfterNul_ = false;
  Count_ = 0;
  Pending_ = 0;
  NameColor_.Start();
  NameLength_ = 0;
  FirstNonDigit_ = SIZE_MAX;
  for (std::string& field : Fields_) {
    if (field.capacity() > kKeptFieldCapacity) {
      std::string().swap(field);
    } else {
      field.clear();
    }
  }
}

void TLongLine::BeginField() {
  if (Count_ < std::numeric_limits<std::int32_t>::max()) ++Count_;
  Pending_ = 0;
  // A fifth field: the line is no atom and no count line, so nothing of it is needed.
  if (Count_ == 5) {
    std::string().swap(Name_);
    for (std::string& field : Fields_) std::string().swap(field);
  }
}

void TLongLine::Keep(const char* begin, const char* end) {
  if (Count_ == 1) {
    // The name goes by: what it gives is noted, not its bytes.
    NameColor_.Feed(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    if (FirstNonDigit_ == SIZE_MAX) {
      const char* other = std::find_if(begin, end, [](char c) { return c < '0' || c > '9'; });
      if (other != end) FirstNonDigit_ = NameLength_ + static_cast<std::size_t>(other - begin);
    }
    NameLength_ += static_cast<std::size_t>(end - begin);
    if (KeepName_) Name_.append(begin, end);
  } else if (Keeping()) {
    Fields_[static_cast<std::size_t>(Count_ - 2)].append(begin, end);
  }
}

void TLongLine::Feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  if (p == end) return;
  if (Phase_ == TPhase::Fresh) {
    if (*p == kCtrlZ) {
      EndsInput_ = true;
      Phase_ = TPhase::Comment;  // nothing more of it matters
      return;
    }
    Phase_ = TPhase::Lead;
  }
  while (p < end) {
    switch (Phase_) {
      case TPhase::Fresh:
      case TPhase::Comment:
        return;
      case TPhase::Lead:
        p = FindAboveBlank(p, end);
        if (p == end) return;
        Phase_ = *p == '#' ? TPhase::Comment : TPhase::Content;
        break;
      case TPhase::Content:
        p = FeedContent(p, end);
        break;
      case TPhase::AfterNul:
        if (Field_ == TField::Quoted && Pending_ != 0 && !AboveBlankAfterNul_ && FindAboveBlank(p, end) != end) {
          AboveBlankAfterNul_ = true;
        }
        return;
    }
  }
}

// The field rules over the content, CRs dropped; returns where it stopped: at
// end, or just past a NUL, which ends the content.
const char* TLongLine::FeedContent(const char* p, const char* end) {
  while (p < end) {
    const char c = *p;
    if (c == '\r') {
      ++p;
      continue;
    }
    if (c == '\0') {
      Phase_ = TPhase::AfterNul;
      return p + 1;
    }
    switch (Field_) {
      case TField::Between:
        ++p;
        if (IsBlankOrControl(c)) break;
        BeginField();
        if (c == '"') {
          Field_ = TField::Quoted;
        } else {
          Field_ = TField::Plain;
          Keep(p - 1, p);
        }
        break;
      case TField::Plain: {
        const char* run = p;
        while (run < end && !IsBlankOrControl(*run)) ++run;
        Keep(p, run);
        p = run;
        if (p < end && *p != '\r' && *p != '\0') {
          Field_ = TField::Between;
          ++p;
        }
        break;
      }
      case TField::Quoted: {
        const char* run = p;
        while (run < end && *run != '"' && *run != '\r' && *run != '\0') ++run;
        if (run != p && Keeping()) {
          Keep(p, run);
          const char* last = run;
          while (last > p && IsBlankOrControl(last[-1])) --last;
          Pending_ = last == p ? Pending_ + static_cast<std::size_t>(run - p) : static_cast<std::size_t>(run - last);
        }
        p = run;
        if (p < end && *p == '"') {
          Field_ = TField::QuoteSeen;
          ++p;
        }
        break;
      }
      case TField::QuoteSeen:
        if (c == '"') {
          // A doubled quote stands for one; the field goes on.
          Keep(p, p + 1);
          Pending_ = 0;
          Field_ = TField::Quoted;
          ++p;
        } else {
          // The field closed; the next one starts right here.
          Field_ = TField::Between;
        }
        break;
    }
  }
  return p;
}

void TLongLine::Finish() {
  // An open quoted field runs to the end of the trimmed line: its trailing
  // blanks go, unless a byte above 32 after a NUL kept them inside the trim.
  // The blanks are no rule text, so the name's colour stays as it is.
  if (IsSplit() && Field_ == TField::Quoted && Keeping() && Pending_ != 0 &&
      !(Phase_ == TPhase::AfterNul && AboveBlankAfterNul_)) {
    if (Count_ == 1) {
      NameLength_ -= Pending_;
      if (KeepName_) Name_.resize(NameLength_);
    } else {
      std::string& field = Fields_[static_cast<std::size_t>(Count_ - 2)];
      field.resize(field.size() - Pending_);
    }
  }
  Pending_ = 0;
}

}  // namespace vantrel
