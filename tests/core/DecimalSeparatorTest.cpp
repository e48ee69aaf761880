/*
 * Checks how a locale name becomes a decimal separator, and how that name is picked from
 * environment variables. A direct lookup comes first, then the choice of name, and last both
 * together through TNumberFormat. The comma cases depend on Installed having pointed LOCPATH at
 * the built locale folder, while TEnvironment restores the three locale variables.
 */
#include "core/DecimalSeparator.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

namespace vantrel {
namespace {

TEST(DecimalSeparatorOfLocale, PointWhereNoLocaleApplies) {
  for (const char* name : {"", "C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8", "../../etc/passwd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DecimalSeparatorOfLocale(name), '.');
  }
  // The view is seven bytes long with a NUL after "de_DE", so the lookup has to judge the whole
  // name and not stop at the NUL as a C string would.
  EXPECT_EQ(DecimalSeparatorOfLocale(std::string_view("de_DE\0x", 7)), '.');
}

// The build compiles a comma locale into the build tree, so its absence is a
// failure, not a reason to skip; newlocale reads LOCPATH at each call, so no
// process locale changes.
bool Installed(const char* name) {
  // LOCPATH stays set after the return, so the lookups that follow a call find the same folder.
  setenv("LOCPATH", VANTREL_TEST_LOCALES, 1);
  const locale_t locale = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  freelocale(locale);
  return true;
}

TEST(DecimalSeparatorOfLocale, CommaOfAGermanLocaleWithoutTouchingTheProcessLocale) {
  ASSERT_TRUE(Installed("de_DE.UTF-8")) << "the build's locale folder " << VANTREL_TEST_LOCALES << " lacks de_DE.UTF-8";
  EXPECT_EQ(DecimalSeparatorOfLocale("de_DE.UTF-8"), ',');
  // A null locale argument only queries, so this proves that the lookup left the process locale
  // alone.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// Sets the three variables for the life of one test and puts them back.
class TEnvironment {
 public:
  TEnvironment() {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      // An unset variable stays nullopt, distinct from one set to "", so the destructor can unset
      // it again.
      if (value != nullptr) Saved[i] = value;
    }
  }
  ~TEnvironment() {
    for (int i = 0; i < 3; ++i) Set(kNames[i], Saved[i] ? Saved[i]->c_str() : nullptr);
  }
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_NUMERIC", "LANG"};

 private:
  std::optional<std::string> Saved[3];
};

TEST(NumericLocaleNameFromEnvironment, FirstNonEmptyOfLcAllLcNumericLang) {
  struct TRow {
    const char* LcAll;
    const char* LcNumeric;
    const char* Lang;
    const char* Expected;
  };
  const TRow rows[] = {
      {"a_A", "b_B", "c_C", "a_A"},
      {"", "b_B", "c_C", "b_B"},
      {nullptr, "b_B", "c_C", "b_B"},
      {nullptr, "", "c_C", "c_C"},
      {"", nullptr, "c_C", "c_C"},
      {nullptr, nullptr, nullptr, ""},
      {"", "", "", ""},
  };
  // Declared before the first Set, so the old values come back even when an ASSERT returns early.
  const TEnvironment restore;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Expected);
    TEnvironment::Set("LC_ALL", row.LcAll);
    TEnvironment::Set("LC_NUMERIC", row.LcNumeric);
    TEnvironment::Set("LANG", row.Lang);
    EXPECT_EQ(NumericLocaleNameFromEnvironment(), row.Expected);
  }
  TEnvironment::Set("LC_ALL", "xx_NOWHERE");
  EXPECT_EQ(DecimalSeparatorFromEnvironment(), '.');
  ASSERT_TRUE(Installed("de_DE.UTF-8"));
  // LC_ALL must go first, or it would still win; LC_NUMERIC then beats LANG, and Reload yields the
  // comma.
  TEnvironment::Set("LC_ALL", nullptr);
  TEnvironment::Set("LC_NUMERIC", "de_DE.UTF-8");
  TEnvironment::Set("LANG", "C");
  TNumberFormat format;
  format.Reload();
  EXPECT_EQ(format.DecimalSeparator, ',');
}

}  // namespace
}  // namespace vantrel
