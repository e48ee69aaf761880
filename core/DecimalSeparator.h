#pragma once
// The user's regional decimal separator, looked up by locale name the way POSIX
// orders the variables (LC_ALL, then LC_NUMERIC, then LANG), without changing
// the process locale. "." where none is set or the locale is unknown.

#include <string>
#include <string_view>

namespace vantrel {

// The separator of the named locale ("de_DE.UTF-8" -> ','); '.' when the name
// is empty, "C"/"POSIX", or not installed.
char DecimalSeparatorOfLocale(std::string_view localeName);

// The locale name that governs numbers: the first non-empty of LC_ALL,
// LC_NUMERIC and LANG; empty when none is set.
std::string NumericLocaleNameFromEnvironment();

// The separator for the current environment (LC_ALL, LC_NUMERIC, LANG).
char DecimalSeparatorFromEnvironment();

// Held once by the program; read at start, re-read on demand (a locale change),
// set directly by tests.
struct TNumberFormat {
  char DecimalSeparator = '.';
  void Reload() { DecimalSeparator = DecimalSeparatorFromEnvironment(); }
};

}  // namespace vantrel
