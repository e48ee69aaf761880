/*
 * Works out which fields of an atom line hold the name and x, y and z, from a user's column choice
 * or from the title line of an extended XYZ frame. A choice is parsed into fields counted from 1,
 * which FixedLayout turns into a layout counted from 0. A title is split into key and value pairs,
 * and the last Properties value is checked and its column counts added up to place the name and
 * the position. Parsers that return false explain why in problem and leave their result argument
 * as it was.
 */
#include "molecule/ExtendedXyz.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/Error.h"

namespace vantrel {

namespace {

// An empty text is refused. Callers pass 9 for most, since 999999999 still fits the 32 bits of
// DigitsValue and ten digits might not.
bool IsDigits(std::string_view text, std::size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that IsDigits has passed; nothing here checks for other characters or overflow.
// Leading zeros do no harm: "007" gives 7.
std::int32_t DigitsValue(std::string_view digits) {
  std::int32_t value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Blanks as extended XYZ's writers and readers take them.
bool IsTitleBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 28 && c <= 31); }

// 0 means that c opens no quoted or bracketed run.
char CloserOf(char c) {
  switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '{': return '}';
    case '[': return ']';
    default: return 0;
  }
}

// The result is a view into text and lives no longer than its characters.
std::string_view TrimTitle(std::string_view text) {
  while (!text.empty() && IsTitleBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTitleBlank(text.back())) text.remove_suffix(1);
  return text;
}

// No value means the key is absent, which differs from a key whose value is empty.
std::optional<std::string> TitleValue(std::string_view title, std::string_view key) {
  std::optional<std::string> found;
  for (TTitlePair& pair : TitlePairs(title)) {
    // A key given twice: the last one holds, as a reader filling a table keeps it.
    if (pair.Key == key) found = std::move(pair.Value);
  }
  return found;
}

// Returns false so that a caller can report and leave in one statement.
bool RefuseProperties(const std::string& properties, const std::string& why, std::string& problem) {
  problem = "The title's Properties '" + properties + "' " + why;
  return false;
}

}  // namespace

bool ParseColumnChoice(std::string_view text, TColumnChoice& choice, std::string& problem) {
  if (text == "auto") {
    choice = TColumnChoice{TColumnChoice::TKind::Auto, {}};
    return true;
  }
  TColumnChoice fixed{TColumnChoice::TKind::Fixed, {}};
  std::size_t at = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    // The fourth number runs to the end of the text, so a fifth one leaves "4,5" here and fails
    // the digit test. A missing comma gives an empty number, which fails too.
    const std::size_t comma = k < 3 ? text.find(',', at) : text.size();
    const std::string_view number = comma == std::string_view::npos ? std::string_view() : text.substr(at, comma - at);
    if (!IsDigits(number, 9) || DigitsValue(number) == 0) {
      problem = "option '--columns' takes auto, or N,X,Y,Z: the fields (from 1) of the name and of x, y and z, not '" +
                std::string(text) + "'";
      return false;
    }
    fixed.Fields[k] = DigitsValue(number);
    at = comma + 1;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = i + 1; j < 4; ++j) {
      if (fixed.Fields[i] == fixed.Fields[j]) {
        problem = "option '--columns' needs four different fields, not '" + std::string(text) + "'";
        return false;
      }
    }
  }
  choice = fixed;
  return true;
}

// For a fixed choice the text reads back through ParseColumnChoice as the same four fields.
std::string ColumnChoiceText(const TColumnChoice& choice) {
  switch (choice.Kind) {
    case TColumnChoice::TKind::Four: return "";
    case TColumnChoice::TKind::Auto: return "auto";
    case TColumnChoice::TKind::Fixed: break;
  }
  std::string text = std::to_string(choice.Fields[0]);
  for (std::size_t k = 1; k < 4; ++k) {
    text += ',';
    text += std::to_string(choice.Fields[k]);
  }
  return text;
}

// "1,4,5,6" gives Columns {0, 3, 4, 5} and Fields 6, the highest field used. Other kinds get the
// default layout.
TColumnLayout FixedLayout(const TColumnChoice& choice) {
  if (choice.Kind != TColumnChoice::TKind::Fixed) return TColumnLayout{};
  TColumnLayout layout;
  layout.AtLeast = true;
  layout.Fields = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    layout.Columns[k] = choice.Fields[k] - 1;
    layout.Fields = std::max(layout.Fields, choice.Fields[k]);
  }
  return layout;
}

std::vector<TTitlePair> TitlePairs(std::string_view title) {
  // Each entry: a key, then the parts of its value; a second "=" in a value
  // stays in it.
  std::vector<std::vector<std::string>> entries(1, std::vector<std::string>(1));
  char closer = 0;
  bool escaped = false;
  for (const char c : TrimTitle(title)) {
    std::vector<std::string>& entry = entries.back();
    // Tested before quotes, blanks and "=", so a character after a backslash is plain text, inside
    // quotes as well.
    if (escaped) {
      entry.back() += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (closer != 0) {
      // The closer ends the quoting but not the entry: "a b"c reads as a bc. Other openers inside
      // are kept as text.
      if (c == closer) {
        closer = 0;
      } else {
        entry.back() += c;
      }
    } else if (CloserOf(c) != 0) {
      closer = CloserOf(c);
    } else if (IsTitleBlank(c)) {
      // Only a part with text in it is ended by a blank, so runs of blanks open one entry and
      // blanks after "=" are skipped.
      if (!entry.back().empty()) entries.emplace_back(1);
    } else if (c == '=') {
      // "key = value": the blank before "=" opened an empty entry; the value is the key's before it.
      if (entries.size() > 1 && entry.size() == 1 && entry.back().empty()) entries.pop_back();
      entries.back().emplace_back();
    } else {
      entry.back() += c;
    }
  }
  std::vector<TTitlePair> pairs;
  for (std::vector<std::string>& entry : entries) {
    // A bare word is a flag and gets the value "T"; the empty entry that a blank title leaves is
    // dropped.
    if (entry.size() == 1) {
      if (!entry[0].empty()) pairs.push_back({std::move(entry[0]), "T"});
      continue;
    }
    TTitlePair pair{std::move(entry[0]), std::move(entry[1])};
    // Puts back the "=" signs that split the value: a=b=c has parts a, b, c and gives a the value
    // "b=c".
    for (std::size_t k = 2; k < entry.size(); ++k) {
      pair.Value += '=';
      pair.Value += entry[k];
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// "species:S:1:pos:R:3:forces:R:3" puts the name at 0, pos at 1 and counts 7 fields, so Columns is
// {0, 1, 2, 3}. A title without Properties succeeds with the default layout.
bool TryTitleLayout(std::string_view title, TColumnLayout& layout, std::string& problem) {
  const std::optional<std::string> properties = TitleValue(title, "Properties");
  if (!properties) {
    layout = TColumnLayout{};
    return true;
  }
  std::vector<std::string_view> parts;
  // The parts are views into properties, which must stay unchanged while they are used.
  const std::string_view text = *properties;
  for (std::size_t at = 0;;) {
    const std::size_t colon = text.find(':', at);
    parts.push_back(text.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  if (parts.size() % 3 != 0) return RefuseProperties(*properties, "are not name:type:count triples", problem);
  struct TColumn {
    std::int64_t First = -1;
    std::int32_t Count = 0;
  };
  TColumn name, nameByElement, pos;
  // 64 bits wide, so that many counts of up to 999999999 can be summed before the range check
  // below.
  std::int64_t fields = 0;
  for (std::size_t k = 0; k < parts.size(); k += 3) {
    const std::string_view key = parts[k], type = parts[k + 1], count = parts[k + 2];
    if (key.empty() || (type != "R" && type != "I" && type != "S" && type != "L") || !IsDigits(count, 9) ||
        DigitsValue(count) == 0) {
      return RefuseProperties(*properties, "are not name:type:count triples", problem);
    }
    // A column starts where the counts before it end. Of a key repeated within Properties the
    // first holds, unlike a repeated title key.
    const TColumn column{fields, DigitsValue(count)};
    if (key == "species" && name.First < 0) name = column;
    if (key == "element" && nameByElement.First < 0) nameByElement = column;
    if (key == "pos" && pos.First < 0) pos = column;
    fields += column.Count;
  }
  // species wins over element whichever comes first.
  if (name.First < 0) name = nameByElement;
  if (name.First < 0) return RefuseProperties(*properties, "name no species or element column", problem);
  if (pos.First < 0) return RefuseProperties(*properties, "name no pos column", problem);
  if (name.Count != 1) {
    return RefuseProperties(*properties, "give the name " + std::to_string(name.Count) + " columns, not 1", problem);
  }
  if (pos.Count != 3) {
    return RefuseProperties(*properties, "give pos " + std::to_string(pos.Count) + " columns, not 3", problem);
  }
  // Must come before the casts below: each column lies under fields, so this one test keeps them
  // all in range.
  if (fields > std::numeric_limits<std::int32_t>::max() - 1) {
    return RefuseProperties(*properties, "name more columns than a line can hold", problem);
  }
  layout = TColumnLayout{};
  layout.Columns = {static_cast<std::int32_t>(name.First), static_cast<std::int32_t>(pos.First),
                    static_cast<std::int32_t>(pos.First + 1), static_cast<std::int32_t>(pos.First + 2)};
  layout.Fields = static_cast<std::int32_t>(fields);
  return true;
}

// TryTitleLayout for callers that want the problem raised as an error.
TColumnLayout TitleLayout(std::string_view title) {
  TColumnLayout layout;
  std::string problem;
  if (!TryTitleLayout(title, layout, problem)) Fail(problem);
  return layout;
}

// Gives the first such key in line order, or "" if there is none. The "=" must touch the key, so
// "Lattice = ..." alone does not count although TitlePairs accepts it.
std::string ExtendedXyzTitleKey(std::string_view line) {
  for (const TTitlePair& pair : TitlePairs(line)) {
    for (const std::string_view key : {"Properties", "Lattice"}) {
      // A bare word "Properties" is a key of value "T" too, but no title's.
      if (pair.Key == key && line.find(std::string(key) + "=") != std::string_view::npos) return pair.Key;
    }
  }
  return "";
}

}  // namespace vantrel
