// The line reader's instance that reads by columns (molecule/LineReader.h).

#include "molecule/LineReader.h"

namespace vantrel::detail {

namespace {

// Shared body of both overloads below: the sink type is deduced, and the reader is always
// instantiated with its by-columns flag set to true.
template <class TSink>
void ReadLines(TPieceOutcome& outcome, TSink& sink, TNameColorCache& colors, char decimalSeparator, bool recordFrames,
               const TColumnStart& start, const char* begin, const char* end, const char* readableEnd) {
  // Each call builds a new reader, so what the preceding lines settled about columns comes in only
  // through start.From.
  TLineReader<TSink, true> lines(outcome, sink, colors, decimalSeparator, recordFrames, start.AutoColumns, start.From);
  lines.Read(begin, end, readableEnd);
}

}  // namespace

void ReadLinesByColumns(TPieceOutcome& outcome, TBufferSink& sink, TNameColorCache& colors, char decimalSeparator,
                        bool recordFrames, const TColumnStart& start, const char* begin, const char* end,
                        const char* readableEnd) {
  ReadLines(outcome, sink, colors, decimalSeparator, recordFrames, start, begin, end, readableEnd);
}

void ReadLinesByColumns(TPieceOutcome& outcome, TStoreSink& sink, TNameColorCache& colors, char decimalSeparator,
                        bool recordFrames, const TColumnStart& start, const char* begin, const char* end,
                        const char* readableEnd) {
  ReadLines(outcome, sink, colors, decimalSeparator, recordFrames, start, begin, end, readableEnd);
}

// Handles one line already split by TLongLine. Its fields no longer tell which columns they stood
// in, so the line's text is passed along with them.
void TakeLongLineByColumns(TPieceOutcome& outcome, TStoreSink& sink, TNameColorCache& colors, char decimalSeparator,
                           bool recordFrames, const TColumnStart& start, const TLongLine& line, std::string_view text,
                           bool textCut) {
  TLineReader<TStoreSink, true> lines(outcome, sink, colors, decimalSeparator, recordFrames, start.AutoColumns,
                                      start.From);
  lines.Take(line, text, textCut);
}

// Gets the layout from the title on the second line, and only if the first is a count line; every
// other outcome gives a default TColumnLayout.
TColumnLayout LayoutOfFirstFrame(std::string_view head) {
  const std::size_t lf = head.find('\n');
  if (lf == std::string_view::npos) return TColumnLayout{};
  std::string unescaped;
  bool countLine = true;
  const std::int32_t count = ScanFields(Trim(head.substr(0, lf)), unescaped, [&](std::string_view field, bool) {
    countLine = countLine && IsCountField(field);
  });
  // Both tests are needed: "3 4" has only count fields but two of them, while a blank line never
  // runs the callback and leaves countLine true.
  if (count != 1 || !countLine) return TColumnLayout{};
  const std::string_view rest = head.substr(lf + 1);
  const std::size_t titleEnd = rest.find('\n');
  // A title without its newline may be cut off by the end of head, so it is not parsed.
  if (titleEnd == std::string_view::npos) return TColumnLayout{};
  TColumnLayout layout;
  std::string problem;
  // On failure, whatever was written to layout is dropped, and problem is not reported.
  return TryTitleLayout(Trim(rest.substr(0, titleEnd)), layout, problem) ? layout : TColumnLayout{};
}

}  // namespace vantrel::detail
