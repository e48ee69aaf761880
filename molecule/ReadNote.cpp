#include "molecule/ReadNote.h"

#include <string_view>

namespace vantrel {

namespace {

using namespace std::string_view_literals;

struct TMagic {
  std::string_view Bytes;
  std::string_view Name;
  bool Archive;
};

// What a file of another kind starts with, for inputs that are not text: the
// compressed forms the reader does not decode (it reads gzip, xz, zstd and
// bzip2 as their text) and archives.
constexpr TMagic kMagics[] = {
    {"\x04\x22\x4d\x18"sv, "lz4", false},
    {"LZIP"sv, "lzip", false},
    {"\x1f\x9d"sv, "compress (.Z)", false},
    {"PK\x03\x04"sv, "a zip archive", true},
    {"7z\xbc\xaf\x27\x1c"sv, "a 7-Zip archive", true},
};

bool HasExtendedXyzTitle(std::string_view head) {
  // The head's lines whole, but the last, which may be cut.
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t lf = head.find('\n', at);
    if (lf == std::string_view::npos) break;
    if (!ExtendedXyzTitleKey(head.substr(at, lf - at)).empty()) return true;
    at = lf + 1;
  }
  return false;
}

std::string LinesOf(std::int64_t lines, std::size_t fields) {
  std::string text = GroupedCount(lines);
  text += lines == 1 ? " line of " : " lines of ";
  if (fields == 1) {
    text += "one field";
  } else {
    text += std::to_string(fields);
    if (fields == TReadSummary::kFieldCounts - 1) text += " or more";
    text += " fields";
  }
  return text;
}

}  // namespace

std::string GroupedCount(std::int64_t count) {
  const std::string digits = std::to_string(count);
  const std::size_t first = digits.front() == '-' ? 1 : 0;
  std::string grouped = digits.substr(0, first);
  for (std::size_t at = first; at < digits.size(); ++at) {
    if (at != first && (digits.size() - at) % 3 == 0) grouped += ',';
    grouped += digits[at];
  }
  return grouped;
}

std::string NoAtomNote(const TXyzReaderState& reader) {
  const TReadSummary& summary = reader.Summary;
  const std::string_view head = summary.Head;
  for (const TMagic& magic : kMagics) {
    if (head.starts_with(magic.Bytes)) {
      std::string note = "no atom line: the input looks like ";
      note += magic.Name;
      note += magic.Archive ? ", which is not read; unpack it first" : " data, which is not read; decompress it first";
      return note;
    }
  }
  const bool byColumns = reader.Columns.ByColumns();
  std::string note = byColumns ? "no atom line by --columns " + ColumnChoiceText(reader.Columns)
                               : std::string("no atom line (exactly four fields)");
  // The lines most like atom lines: the commonest field count above one
  // (count lines have one), the larger count on a tie.
  std::size_t fields = 0;
  for (std::size_t k = 2; k < TReadSummary::kFieldCounts; ++k) {
    if (summary.SkippedLines[k] != 0 && summary.SkippedLines[k] >= summary.SkippedLines[fields]) fields = k;
  }
  if (fields == 0 && summary.SkippedLines[1] != 0) fields = 1;
  if (fields == 0) {
    note += head.empty() ? ": the input is empty" : ": nothing but comments and empty lines";
    return note;
  }
  note += "; ";
  note += LinesOf(summary.SkippedLines[fields], fields);
  note += " skipped";
  if (!byColumns && fields > 4) {
    note += HasExtendedXyzTitle(head) ? "; try --columns auto"
                                      : "; try --columns N,X,Y,Z (the fields of the name and of x, y and z)";
  }
  return note;
}

std::string TitleLineNote(const TXyzReaderState& reader, std::int64_t errorLine) {
  if (reader.Columns.ByColumns() || errorLine <= 0) return "";
  const std::string key = ExtendedXyzTitleKey(reader.Summary.ErrorLineText);
  if (key.empty()) return "";
  return "line " + std::to_string(errorLine) + " is an extended XYZ title (" + key +
         "=), read as an atom line of four fields; try --columns auto";
}

}  // namespace vantrel
