#include "core/DecimalSeparator.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace vantrel {

char DecimalSeparatorOfLocale(std::string_view localeName) {
  // An empty name would make newlocale consult the environment itself.
  if (localeName.empty()) return '.';
  const std::string name(localeName);
  if (name.find('\0') != std::string::npos) return '.';
  const locale_t locale = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  char separator = '.';
  // A multi-byte radix cannot be one separator byte; one that could be read
  // as part of a number would make the syntax ambiguous.
  if (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') {
    const char c = radix[0];
    const bool clashes = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == ' ';
    if (!clashes) separator = c;
  }
  freelocale(locale);
  return separator;
}

std::string NumericLocaleNameFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

char DecimalSeparatorFromEnvironment() { return DecimalSeparatorOfLocale(NumericLocaleNameFromEnvironment()); }

}  // namespace vantrel
