/*
 * Answers the program's questions about text comparison and time formatting from the current
 * user's Windows settings, with a default for each text that cannot be read.
 */
#include "platform/win32/Win32Locale.h"

#include <windows.h>

#include <climits>

namespace tolvane::platform {

namespace {

// One locale text of the user's locale; `fallback` when the query fails.
std::string LocaleText(LCTYPE type, const std::string& fallback) {
  char buffer[128];
  // The returned count includes the terminator: ":" gives 2, so one character is kept.
  const int length =
      GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, static_cast<int>(sizeof buffer));
  if (length <= 0) return fallback;
  return std::string(buffer, static_cast<std::size_t>(length - 1));  // without its terminator
}

}  // namespace

bool Win32Locale::EqualIgnoringCase(const std::string& a, const std::string& b) const {
  // The API counts in int, so longer strings are reported as different. A failed comparison
  // returns 0, which also reads as unequal.
  if (a.size() > INT_MAX || b.size() > INT_MAX) return false;
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

TimeWords Win32Locale::Time() const {
  const TimeWords defaults;
  TimeWords words;
  words.timeSeparator = LocaleText(LOCALE_STIME, defaults.timeSeparator);
  words.decimalSeparator = LocaleText(LOCALE_SDECIMAL, defaults.decimalSeparator);
  words.amWord = LocaleText(LOCALE_S1159, defaults.amWord);
  words.pmWord = LocaleText(LOCALE_S2359, defaults.pmWord);
  return words;
}

}  // namespace tolvane::platform
