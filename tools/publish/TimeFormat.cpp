/*
 * Turns a locale name or a time pattern into a TimeFormat and writes times in it. TimeFormatNamed
 * tries the table of known forms first and otherwise checks the text as a pattern. Checking and
 * formatting split the pattern with the same Tokens function, so they agree on what is a field and
 * what is literal text.
 */
#include "tools/publish/TimeFormat.h"

#include <cstdio>
#include <vector>

#include "tools/publish/PublishError.h"

namespace tolvane::publish {

namespace {

// The marker words are bytes in the form's own code page, not UTF-8, and go into TimeFormat
// unchanged.
struct NamedForm {
  const char* name;
  const char* pattern;
  const char* amWord;
  const char* pmWord;
  int codePage;
};

// Windows' default long time forms. The Korean words are 오전 and 오후 in CP949.
const NamedForm kNamedForms[] = {
    {"en-US", "h:mm:ss tt", "AM", "PM", 1252},
    {"en-GB", "HH:mm:ss", "AM", "PM", 1252},
    {"de-DE", "HH:mm:ss", "", "", 1252},
    {"ja-JP", "H:mm:ss", "", "", 932},
    {"ko-KR", "tt h:mm:ss", "\xBF\xC0\xC0\xFC", "\xBF\xC0\xC8\xC4", 949},
};

// The pattern's tokens: runs of one letter, or a literal character.
std::vector<std::string> Tokens(const std::string& pattern) {
  std::vector<std::string> tokens;
  // "tt h:mm:ss" splits into "tt", " ", "h", ":", "mm", ":" and "ss". A run such as "hhh" stays
  // one token, so that CheckPattern can refuse it.
  for (std::size_t i = 0; i < pattern.size();) {
    std::size_t j = i + 1;
    if (pattern[i] == 'H' || pattern[i] == 'h' || pattern[i] == 'm' || pattern[i] == 's' ||
        pattern[i] == 't') {
      while (j < pattern.size() && pattern[j] == pattern[i]) ++j;
    }
    tokens.push_back(pattern.substr(i, j - i));
    i = j;
  }
  return tokens;
}

void CheckPattern(const std::string& pattern) {
  bool hour24 = false, hour12 = false, minutes = false, seconds = false, marker = false;
  for (const std::string& t : Tokens(pattern)) {
    if (t == "H" || t == "HH") {
      hour24 = true;
    } else if (t == "h" || t == "hh") {
      hour12 = true;
    } else if (t == "mm" || t == "m") {
      minutes = true;
    } else if (t == "ss" || t == "s") {
      seconds = true;
    } else if (t == "tt") {
      marker = true;
    } else if (t.size() > 1 || t[0] == 'H' || t[0] == 'h' || t[0] == 'm' || t[0] == 's' ||
               t[0] == 't') {
      // Catches runs of a field letter that are too long, and a lone "t". Other characters,
      // letters included, pass as literals.
      throw PublishError("time format '" + pattern + "': '" + t + "' is not a time field");
    }
  }
  // The two are equal when both hour fields appear or neither does.
  if (hour24 == hour12) {
    throw PublishError("time format '" + pattern + "' needs exactly one hour field (H or h)");
  }
  if (!minutes || !seconds) {
    throw PublishError("time format '" + pattern + "' must show minutes and seconds");
  }
  // Without the marker, 3:00:00 could be morning or afternoon. The reverse is allowed: a 24-hour
  // pattern may carry tt.
  if (hour12 && !marker) {
    throw PublishError("time format '" + pattern + "' is 12-hour without a marker (tt)");
  }
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

platform::TimeWords TimeFormat::Words() const {
  platform::TimeWords words;
  words.timeSeparator = ":";
  words.amWord = amWord;
  words.pmWord = pmWord;
  return words;
}

std::string TimeFormat::Format(int hour, int minute, int second) const {
  // Hours 0 and 12 both show as 12 and differ only in the marker. 15:04:09 in "h:mm:ss tt" gives
  // 3:04:09 PM with the en-US words.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const std::string& marker = hour < 12 ? amWord : pmWord;
  std::string text;
  for (const std::string& t : Tokens(pattern)) {
    if (t == "H") {
      text += std::to_string(hour);
    } else if (t == "HH") {
      text += TwoDigits(hour);
    } else if (t == "h") {
      text += std::to_string(hour12);
    } else if (t == "hh") {
      text += TwoDigits(hour12);
    } else if (t == "m") {
      text += std::to_string(minute);
    } else if (t == "mm") {
      text += TwoDigits(minute);
    } else if (t == "s") {
      text += std::to_string(second);
    } else if (t == "ss") {
      text += TwoDigits(second);
    } else if (t == "tt") {
      text += marker;
    } else {
      text += t;
    }
  }
  return text;
}

TimeFormat TimeFormatNamed(const std::string& nameOrPattern) {
  for (const NamedForm& form : kNamedForms) {
    if (nameOrPattern == form.name) {
      return TimeFormat{form.pattern, form.amWord, form.pmWord, form.codePage};
    }
  }
  // A locale name that is not in the table ends up here too: "fr-FR" has no H or h and is refused
  // for lacking an hour field.
  CheckPattern(nameOrPattern);
  TimeFormat format;
  // Only the pattern is set; the marker words and code page keep the defaults of TimeFormat.
  format.pattern = nameOrPattern;
  return format;
}

}  // namespace tolvane::publish
