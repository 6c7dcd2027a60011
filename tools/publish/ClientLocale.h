#pragma once
// The client machines' time format and code page, from the options every
// subcommand that writes or reads list rows takes: --time-format (a named locale
// or a pattern; "H:mm:ss" by default), --codepage (the form's own by default),
// --am-word and --pm-word (UTF-8, for a pattern with "tt").

#include <set>
#include <string>

#include "tools/publish/Arguments.h"
#include "tools/publish/TimeFormat.h"

namespace tolvane::publish {

struct ClientLocale {
  TimeFormat format;
  int codePage = 1252;
};

inline const std::set<std::string> kClientLocaleOptions = {"time-format", "codepage", "am-word",
                                                           "pm-word"};

ClientLocale ClientLocaleFrom(const Arguments& args);

}  // namespace tolvane::publish
