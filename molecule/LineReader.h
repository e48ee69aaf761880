#pragma once
// The line reader that turns a piece of the input into atoms and an outcome
// for the join (molecule/PieceJoiner.h). LineReaderByColumns.cpp holds the
// instance that reads by columns: in a file of its own, so that the
// compiler's inlining of the four-field route is that route's alone (with
// both in one file the four-field line loop stopped inlining its coordinates
// and ran 7 % more instructions).

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "core/NumberText.h"
#include "core/NumberTextWide.h"
#include "molecule/AtomStore.h"
#include "molecule/ExtendedXyz.h"
#include "molecule/LineGrammar.h"
#include "molecule/LongLine.h"
#include "molecule/NameColorCache.h"
#include "molecule/PieceOutcome.h"
#include "molecule/XyzReader.h"

namespace vantrel::detail {

// Turns raw lines (terminator removed) into atoms for a sink. Keeps the first
// four fields of a line as views, so the common line allocates nothing.
// kByColumns: the fields a TColumnLayout names make the atom instead, and the
// line after a count line is a title (see TXyzReaderState::Columns); that
// instance lives in LineReaderByColumns.cpp (see below).
template <class TSink, bool kByColumns = false>
class TLineReader {
 public:
  TLineReader(TPieceOutcome& outcome, TSink& sink, TNameColorCache& colors, char decimalSeparator, bool recordFrames,
              bool autoColumns = false, const TColumnState& columnsFrom = {})
      : Out_(outcome),
        Sink_(sink),
        Colors_(colors),
        DecimalSeparator_(decimalSeparator),
        RecordFrames_(recordFrames),
        AutoColumns_(autoColumns),
        Columns_(columnsFrom) {
    Out_.ColumnsFrom = columnsFrom;
  }

  // Reads the lines of [p, end), which starts a line; every byte up to
  // readableEnd may be loaded. Never throws: an error ends the piece and is
  // left in the outcome.
  void Read(const char* p, const char* const end, const char* readableEnd) {
    ReadableEnd_ = readableEnd;
    Begin_ = p;
    try {
      while (p < end) {
        if (const std::size_t used = ShortLine(p, end)) {
          p += used;
          continue;
        }
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const lineEnd = lf == nullptr ? end : lf;
        if (!Line(std::string_view(p, static_cast<std::size_t>(lineEnd - p)))) {
          Out_.EndsInput = true;
          break;
        }
        p = lf == nullptr ? end : lf + 1;
      }
    } catch (...) {
      Out_.Error = std::current_exception();
      KeepErrorText(p, end);
    }
    Finish();
  }

  // Takes one line that streamed through the windows; by columns, text is its
  // bytes, cut short when it is longer than kLongestLineByColumns.
  void Take(const TLongLine& line, std::string_view text = {}, bool textCut = false) {
    LongLine_ = true;
    try {
      if (line.EndsInput()) {
        Out_.EndsInput = true;
      } else if constexpr (kByColumns) {
        if (textCut) Fail(kLineTooLongByColumnsMessage);
        Line(text);
      } else {
        if (line.IsSplit()) {
          const std::int32_t count = line.FieldCount();
          Fields_[0] = line.Name();
          for (std::size_t i = 1; i < 4 && i < static_cast<std::size_t>(count); ++i) {
            Fields_[i] = line.FieldsAfterName()[i - 1];
          }
          TakeFields(count, nullptr, &line);
        }
        ++LinesTaken_;
      }
    } catch (...) {
      Out_.Error = std::current_exception();
    }
    Finish();
  }

 private:
  void Finish() {
    Out_.Lines = LinesTaken_;
    Out_.Atoms = Sink_.Count();
    Out_.EndsInCountLine = LinesTaken_ > 0 && LastCountLine_ == LinesTaken_;
    Out_.ColumnsAfter = Columns_;
    Out_.TitleSetLayout = SeenTitle_;
  }

  // The failing line's first bytes, for telling the user what it was.
  void KeepErrorText(const char* p, const char* end) noexcept {
    try {
      const std::size_t most = std::min(static_cast<std::size_t>(end - p), TReadSummary::kErrorLineBytes);
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', most));
      Out_.ErrorText.assign(p, lf == nullptr ? p + most : lf);
    } catch (...) {
      Out_.ErrorText.clear();
    }
  }

  // Reads the line at p if the short route can take it (see ScanShortLine):
  // returns the bytes it used, line feed included; 0 leaves the line to Line.
  std::size_t ShortLine(const char* p, const char* end) {
    if constexpr (kByColumns) {
      if (Columns_.AfterCountLine) return 0;  // a title: Line reads it whole
    }
    std::size_t length = 0;
    std::uint64_t inField = 0;
    if (*p == kCtrlZ || !ScanShortLine(p, end, length, inField)) return 0;
    LineStart_ = p;
    if (inField != 0 && p[std::countr_zero(inField)] != '#') TakeShortLine(p, inField);
    ++LinesTaken_;
    return length + 1;
  }

  // Any line, terminator removed. False when the input ends at this line (a
  // Ctrl-Z at its start).
  bool Line(std::string_view raw) {
    if (!raw.empty() && raw.front() == kCtrlZ) return false;
    LineStart_ = raw.data();
    if constexpr (kByColumns) {
      // The bound a line that streams through the windows is held to, so its
      // length alone decides, however the input is cut.
      if (raw.size() > kLongestLineByColumns) Fail(kLineTooLongByColumnsMessage);
    }
    const std::string_view line = Trim(raw);
    if constexpr (kByColumns) {
      if (Columns_.AfterCountLine) {
        Columns_.AfterCountLine = false;
        TakeTitle(line);
        ++LinesTaken_;
        return true;
      }
    }
    if (!line.empty() && line.front() != '#') {
      if constexpr (kByColumns) {
        // Fields still in the window's buffer convert by the wide route.
        const std::int32_t count = SplitByColumns(line);
        TakeFields(count, FieldsInBuffer_ ? ReadableEnd_ : nullptr);
      } else {
        TakeFields(SplitAnyLine(line), nullptr);
      }
    }
    ++LinesTaken_;
    return true;
  }

  // A frame's title, read by columns: never an atom; with auto columns, its
  // Properties give the frame's layout.
  void TakeTitle(std::string_view line) {
    if (!line.empty() && line.front() != '#') {
      const std::int32_t count = SplitAnyLine(line);
      Out_.FieldCount = count;
      if (count == 1 && RecordFrames_) NoteCountLine(IsCountField(Fields_[kFirstField]));
    }
    if (AutoColumns_) {
      Columns_.Layout = TitleLayout(line);
      SeenTitle_ = true;
    }
  }

  // A short line that is neither empty nor a comment (see ShortLine).
  void TakeShortLine(const char* p, std::uint64_t inField) {
    const std::uint64_t starts = inField & ~(inField << 1);
    const std::uint64_t ends = inField & ~(inField >> 1);  // last byte of each field
    // Kernighan's count: a line holds few fields, and it needs no POPCNT.
    std::int32_t count = 0;
    for (std::uint64_t s = starts, e = ends; s != 0; s &= s - 1, e &= e - 1) {
      const int first = std::countr_zero(s);
      const int last = std::countr_zero(e);
      if constexpr (kByColumns) {
        KeepField(count, std::string_view(p + first, static_cast<std::size_t>(last - first + 1)), false);
      } else if (count < 4) {
        Fields_[static_cast<std::size_t>(count)] = std::string_view(p + first, static_cast<std::size_t>(last - first + 1));
      }
      ++count;
    }
    TakeFields(count, ReadableEnd_);
  }

  // The line's fields are in Fields_, but for a long line's first, which it
  // has read as it went by (and kept only when names are recorded);
  // readableEnd: the end of the buffer holding them, or nullptr when they lie
  // in buffers of their own.
  [[gnu::always_inline]] void TakeFields(std::int32_t count, const char* readableEnd,
                                         const TLongLine* longLine = nullptr) {
    Out_.FieldCount = count;
    if constexpr (kByColumns) {
      TakeColumns(count, readableEnd);
    } else if (count == 4) {
      TakeAtom(readableEnd, longLine);
    } else {
      if (count == 1 && RecordFrames_) NoteCountLine(longLine != nullptr ? longLine->NameIsDigits()
                                                                          : IsCountField(Fields_[0]));
      ++Out_.SkippedLines[FieldCountEntry(count)];
    }
  }

  // Fields_ holds the name, x, y and z.
  void TakeAtom(const char* readableEnd, const TLongLine* longLine = nullptr) {
    // One at a time, in order: the first bad coordinate stops the read.
    const float x = Coordinate(Fields_[1], readableEnd);
    const float y = Coordinate(Fields_[2], readableEnd);
    const float z = Coordinate(Fields_[3], readableEnd);
    Sink_.Add(Fields_[0], longLine != nullptr ? longLine->NameColor() : Colors_.ColorOf(Fields_[0]), x, y, z);
  }

  void TakeColumns(std::int32_t count, const char* readableEnd) {
    if (count == 1) {
      if (IsCountField(Fields_[kFirstField])) Columns_.AfterCountLine = true;
      if (RecordFrames_) NoteCountLine(IsCountField(Fields_[kFirstField]));
      ++Out_.SkippedLines[1];
      return;
    }
    if (!SeenTitle_) Out_.UsedLayoutFrom = true;
    if (Columns_.Layout.IsAtomLine(count)) {
      TakeAtom(readableEnd);
    } else {
      ++Out_.SkippedLines[FieldCountEntry(count)];
    }
  }

  // A line whose one field is digits only opens a frame, unless it is the
  // title of the frame just opened (see TPieceOutcome).
  void NoteCountLine(bool isCountField) {
    if (!isCountField) return;
    const std::int64_t line = LinesTaken_ + 1;
    // A streamed line is a piece of its own.
    const std::int64_t offset = LongLine_ ? 0 : LineStart_ - Begin_;
    if (Out_.LeadingCountLines == LinesTaken_) {
      Out_.LeadingCountLines = line;
      Out_.LeadingCountOffsets.push_back(offset);
      return;
    }
    if (LastCountLine_ == line - 1) return;
    Out_.CountLineAtoms.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(Sink_.Count(), kMaxAtomCount)));
    Out_.CountLinePlaces.push_back({offset, line});
    LastCountLine_ = line;
  }

  // TextToSingleInBuffer, with its common route inlined: three calls per atom
  // are a measurable share of a read.
  float Coordinate(std::string_view field, const char* readableEnd) const {
    float value;
    if (readableEnd != nullptr && detail::WideTextToSingle(field, DecimalSeparator_, readableEnd, value)) return value;
    return TextToSingle(field, DecimalSeparator_);
  }

  // By columns, field `index` of the line goes to the slots of the layout's
  // columns it is (name, x, y, z) and, the first field, to kFirstField.
  void KeepField(std::int64_t index, std::string_view field, bool transient) {
    const auto keep = [&](std::size_t slot) {
      if (transient) {
        Owned_[slot].assign(field);
        Fields_[slot] = Owned_[slot];
      } else {
        Fields_[slot] = field;
      }
    };
    if (index == 0) keep(kFirstField);
    for (std::size_t slot = 0; slot < 4; ++slot) {
      if (index == Columns_.Layout.Columns[slot]) keep(slot);
    }
  }

  // Every rule: lone CRs, quotes, NULs, lines of any length. Inlined into
  // the four-field line loop, which a file of long lines (extra columns, read
  // or skipped) runs through; by columns, KeepField keeps the fields.
  [[gnu::always_inline]] std::int32_t SplitAnyLine(std::string_view line) {
    if constexpr (kByColumns) {
      return SplitByColumns(line);
    } else {
      std::int64_t index = 0;
      return ScanFields(WithoutLoneCr(line), Unescaped_, [&](std::string_view field, bool transient) {
        if (index < 4) {
          const auto at = static_cast<std::size_t>(index);
          if (transient) {
            Owned_[at].assign(field);
            field = Owned_[at];
          }
          Fields_[at] = field;
        }
        ++index;
      });
    }
  }

  std::int32_t SplitByColumns(std::string_view line) {
    const std::string_view kept = WithoutLoneCr(line);
    FieldsInBuffer_ = kept.data() == line.data();
    std::int64_t index = 0;
    return ScanFields(kept, Unescaped_, [&](std::string_view field, bool transient) {
      if (transient) FieldsInBuffer_ = false;
      KeepField(index++, field, transient);
    });
  }

  // A lone CR neither ends the line nor separates fields: it is dropped.
  // (Trim already took the CR of CR LF; dropping commutes with trimming.)
  std::string_view WithoutLoneCr(std::string_view line) {
    if (std::memchr(line.data(), '\r', line.size()) == nullptr) return line;
    WithoutCr_.clear();
    for (const char c : line) {
      if (c != '\r') WithoutCr_.push_back(c);
    }
    return WithoutCr_;
  }

  // By columns, Fields_ holds name, x, y, z at 0..3 and the line's first field here.
  static constexpr std::size_t kFirstField = 4;

  TPieceOutcome& Out_;
  TSink& Sink_;
  TNameColorCache& Colors_;
  char DecimalSeparator_;
  bool RecordFrames_;
  bool AutoColumns_;
  TColumnState Columns_;
  bool SeenTitle_ = false;  // by columns, in this piece
  bool FieldsInBuffer_ = false;  // by columns: the last line's fields are views into its bytes
  std::int64_t LastCountLine_ = 0;  // 0: none after the leading ones
  std::int64_t LinesTaken_ = 0;
  const char* ReadableEnd_ = nullptr;
  const char* Begin_ = nullptr;      // of the piece
  const char* LineStart_ = nullptr;  // of the line being read
  bool LongLine_ = false;            // the piece is one line that streamed through
  std::array<std::string_view, 5> Fields_{};
  std::array<std::string, 5> Owned_;
  std::string Unescaped_;
  std::string WithoutCr_;
};

// What a read by columns starts a piece from: auto columns or named ones, and
// the state of the lines before it (known, or guessed for a piece parsed ahead).
struct TColumnStart {
  bool AutoColumns = false;
  TColumnState From;
};

// TLineReader<TSink, true>::Read and ::Take, out of this header's instances.
void ReadLinesByColumns(TPieceOutcome& outcome, TBufferSink& sink, TNameColorCache& colors, char decimalSeparator,
                        bool recordFrames, const TColumnStart& start, const char* begin, const char* end,
                        const char* readableEnd);
void ReadLinesByColumns(TPieceOutcome& outcome, TStoreSink& sink, TNameColorCache& colors, char decimalSeparator,
                        bool recordFrames, const TColumnStart& start, const char* begin, const char* end,
                        const char* readableEnd);
void TakeLongLineByColumns(TPieceOutcome& outcome, TStoreSink& sink, TNameColorCache& colors, char decimalSeparator,
                           bool recordFrames, const TColumnStart& start, const TLongLine& line, std::string_view text,
                           bool textCut);

// The layout the title of a first frame that opens head gives (the plain
// four fields when there is none, or it is not understood): what pieces parsed
// ahead guess until the join knows.
TColumnLayout LayoutOfFirstFrame(std::string_view head);

}  // namespace vantrel::detail
