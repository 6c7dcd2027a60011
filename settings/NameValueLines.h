#pragma once
// Text read as lines of Name=Value pairs: the settings once deciphered, and the
// server's version file.

#include <string>
#include <vector>

#include "platform/Locale.h"

namespace tolvane::settings {

// Splits a text into lines: the text ends at its first zero byte; CR LF, a lone
// CR and a lone LF each end a line; a line break at the very end adds no empty
// line.
std::vector<std::string> SplitLines(const std::string& text);

// The value of the first line whose name (the text before its first "=") equals
// the key without regard to letter case by the user's locale, untrimmed; empty
// text when no line matches. Each line is read as at most 4096 characters.
std::string ValueByName(const std::vector<std::string>& lines, const std::string& key,
                        const platform::Locale& locale);

}  // namespace tolvane::settings
