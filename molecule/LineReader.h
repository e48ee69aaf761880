#pragma once
// The reader's line grammar: trimming, fields, the short-line scan, and the
// line reader that turns a piece of the input into atoms and an outcome for
// the join (molecule/XyzReader.cpp). Shared with LineReaderByColumns.cpp,
// which holds the instance that reads by columns: in a file of its own, so
// that the compiler's inlining of the four-field route is that route's alone
// (with both in one file the four-field line loop stopped inlining its
// coordinates and ran 7 % more instructions).

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/NumberText.h"
#include "core/NumberTextWide.h"
#include "core/Simd.h"
#include "molecule/AtomNames.h"
#include "molecule/AtomStore.h"
#include "molecule/ExtendedXyz.h"
#include "molecule/LongLine.h"
#include "molecule/NameColorCache.h"
#include "molecule/XyzReader.h"

namespace vantrel::detail {

inline constexpr char kCtrlZ = 26;

inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

inline std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The first byte of [p, end) that is a separator (bytes 0..32) when separator
// is true, or that is not one when it is false; end when there is none. Long
// lines of padded columns ("%16.8f" and the like) are mostly such runs, so it
// looks at 16 bytes at a time where it can.
[[gnu::always_inline]] inline const char* EndOfRun(const char* p, const char* end, bool separator) {
#if VANTREL_SIMD_SSE2
  const __m128i blank = _mm_set1_epi8(32);
  const unsigned flip = separator ? 0u : 0xFFFFu;
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto separators = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, blank), bytes)));
    if (const unsigned found = separators ^ flip) return p + std::countr_zero(found);
  }
#endif
  while (p < end && IsBlankOrControl(*p) != separator) ++p;
  return p;
}

// Calls emit(field, transient) for each field of an already trimmed line and
// returns the field count (saturated). A transient field lives in `unescaped`
// and is overwritten by the next quoted field with doubled quotes; every other
// field is a view into line.
template <class TEmit>
[[gnu::always_inline]] inline std::int32_t ScanFields(std::string_view line, std::string& unescaped, TEmit&& emit) {
  if (const void* nul = std::memchr(line.data(), 0, line.size())) {
    line = line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
  }
  const char* p = line.data();
  const char* const end = p + line.size();
  std::int32_t count = 0;
  while (true) {
    p = EndOfRun(p, end, false);
    if (p == end) break;
    if (*p == '"') {
      const char* const start = ++p;
      const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      if (quote == nullptr) {
        emit(std::string_view(start, static_cast<std::size_t>(end - start)), false);
        p = end;
      } else if (quote + 1 == end || quote[1] != '"') {
        emit(std::string_view(start, static_cast<std::size_t>(quote - start)), false);
        p = quote + 1;
      } else {
        // Doubled quotes: the field differs from the bytes, so build it.
        unescaped.assign(start, quote + 1);
        p = quote + 2;
        while (true) {
          quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
          if (quote == nullptr) {
            unescaped.append(p, end);
            p = end;
            break;
          }
          if (quote + 1 < end && quote[1] == '"') {
            unescaped.append(p, quote + 1);
            p = quote + 2;
            continue;
          }
          unescaped.append(p, quote);
          p = quote + 1;
          break;
        }
        emit(std::string_view(unescaped), true);
      }
    } else {
      const char* const start = p;
      p = EndOfRun(p, end, true);
      emit(std::string_view(start, static_cast<std::size_t>(p - start)), false);
    }
    if (count < std::numeric_limits<std::int32_t>::max()) ++count;
  }
  return count;
}

// The common line, short and free of quotes, CRs and NULs, is found and split
// in one pass without a branch per byte: a bit per byte marks the separators
// (bytes 0..32) and the line feed, so trimming and fields are bit operations.
// Looks at most 64 bytes from p and never loads at or past end. True when a
// line feed was found: length is the line's size before it and inField marks
// the field bytes. False when the line is longer, ends the buffer, or its
// trimmed part holds a quote, a CR or a NUL: the general route takes it then.
// Inlined into the line loops, where its masks stay in registers.
[[gnu::always_inline]] inline bool ScanShortLine(const char* p, const char* end, std::size_t& length,
                                                 std::uint64_t& inField) {
#if VANTREL_SIMD_SSE2
  // Most lines end within 48 bytes; looking at all three chunks before asking
  // where the line feed is costs less than a mispredicted branch per line.
  const auto chunkMasks = [p](std::size_t at, std::uint64_t& separators, std::uint64_t& special,
                              std::uint64_t& feeds) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i isSeparator = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(32)), bytes);  // unsigned <= 32
    const __m128i isSpecial =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                     _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    const auto mask = [at](__m128i m) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << at;
    };
    separators |= mask(isSeparator);
    special |= mask(isSpecial);
    feeds |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  };
  if (end - p < 48) return false;
  std::uint64_t separators = 0;
  std::uint64_t special = 0;
  std::uint64_t feeds = 0;
  chunkMasks(0, separators, special, feeds);
  chunkMasks(16, separators, special, feeds);
  chunkMasks(32, separators, special, feeds);
  if (feeds == 0) {
    if (end - p < 64) return false;
    chunkMasks(48, separators, special, feeds);
    if (feeds == 0) return false;
  }
  length = static_cast<std::size_t>(std::countr_zero(feeds));  // < 64
  inField = ~separators & ((std::uint64_t{1} << length) - 1);
  if (inField == 0) return true;
  // Only the trimmed part counts: a CR or NUL before or after it is trimmed away.
  const int first = std::countr_zero(inField);
  const int last = 63 - std::countl_zero(inField);
  const std::uint64_t trimmed = (~std::uint64_t{0} >> (63 - last)) & (~std::uint64_t{0} << first);
  return (special & trimmed) == 0;
#else
  (void)p;
  (void)end;
  (void)length;
  (void)inField;
  return false;
#endif
}

// Read by columns, what a line's meaning depends on from the lines before it:
// whether it is a frame's title, and which fields make an atom.
struct TColumnState {
  bool AfterCountLine = false;
  TColumnLayout Layout;
  friend bool operator==(const TColumnState&, const TColumnState&) = default;
};

inline bool IsCountField(std::string_view field) {
  return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline std::size_t FieldCountEntry(std::int32_t count) {
  return std::min(static_cast<std::size_t>(std::max(count, 0)), TReadSummary::kFieldCounts - 1);
}

// What parsing a piece of the input leaves for the join, which alone knows
// what came before the piece: line numbers, frames and the store are the
// join's. Everything here counts from the piece's start.
struct TPieceOutcome {
  std::int64_t Lines = 0;  // lines taken whole
  std::int32_t FieldCount = -1;  // of the last line split; -1: none was
  std::int64_t Atoms = 0;
  // Count lines: whether one is a frame's title depends on the line before,
  // which for the piece's first lines lies in another piece. So the lines
  // that open the piece one after another and could be count lines are only
  // counted; every later count line is known for sure.
  std::int64_t LeadingCountLines = 0;
  std::vector<std::int32_t> CountLineAtoms;  // the piece's atoms before each later count line
  // Byte offsets in the piece of the leading candidates and of the later count
  // lines, and the later ones' line numbers in the piece; kept with frames only.
  std::vector<std::int64_t> LeadingCountOffsets;
  std::vector<TFramePlace> CountLinePlaces;
  bool EndsInCountLine = false;
  bool EndsInput = false;  // at a Ctrl-Z opening line Lines + 1
  std::exception_ptr Error;  // raised at line Lines + 1
  std::string ErrorText;     // that line's first bytes, when it lay in the piece
  std::array<std::int64_t, TReadSummary::kFieldCounts> SkippedLines{};
  // By columns: the state the piece was parsed from (a guess, when parsed
  // ahead of the join), whether any line before its first title was judged
  // by that state's layout, and the state after its last line, whose layout
  // is the one it was parsed from unless a title set it.
  TColumnState ColumnsFrom;
  bool UsedLayoutFrom = false;
  bool TitleSetLayout = false;
  TColumnState ColumnsAfter;

  void Reset() {
    Lines = 0;
    FieldCount = -1;
    Atoms = 0;
    LeadingCountLines = 0;
    CountLineAtoms.clear();
    LeadingCountOffsets.clear();
    CountLinePlaces.clear();
    EndsInCountLine = false;
    EndsInput = false;
    Error = nullptr;
    ErrorText.clear();
    SkippedLines.fill(0);
    ColumnsFrom = {};
    UsedLayoutFrom = false;
    TitleSetLayout = false;
    ColumnsAfter = {};
  }
};

// Atoms go straight into the store, as line by line reading adds them.
class TStoreSink {
 public:
  // names: where the names of the atoms stored go, or nullptr.
  TStoreSink(TAtomStore& store, TAtomNames* names) : Store_(store), Names_(names) {}
  void Add(std::string_view name, TAtomColor color, float x, float y, float z) {
    const std::int32_t before = Store_.AtomCount;
    AddColoredAtom(Store_, color, x, y, z);
    // An atom past the store's limit is dropped, and so is its name.
    if (Names_ != nullptr && Store_.AtomCount != before) Names_->Add(name);
    ++Added_;
  }
  std::int64_t Count() const { return Added_; }

 private:
  TAtomStore& Store_;
  TAtomNames* Names_;
  std::int64_t Added_ = 0;
};

// Atoms of a piece parsed ahead of the join, kept until the join adds them.
struct TPieceAtoms {
  std::vector<float> Coords;
  std::vector<TAtomColor> Colors;
  TAtomNames Names;  // when the read records them
};

class TBufferSink {
 public:
  TBufferSink(TPieceAtoms& atoms, bool recordNames) : Atoms_(atoms), RecordNames_(recordNames) {}
  void Add(std::string_view name, TAtomColor color, float x, float y, float z) {
    Atoms_.Coords.insert(Atoms_.Coords.end(), {x, y, z});
    Atoms_.Colors.push_back(color);
    if (RecordNames_) Atoms_.Names.Add(name);
  }
  std::int64_t Count() const { return static_cast<std::int64_t>(Atoms_.Colors.size()); }

 private:
  TPieceAtoms& Atoms_;
  bool RecordNames_;
};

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
