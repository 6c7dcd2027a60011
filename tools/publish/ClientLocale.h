#pragma once
// The client machines' time format and code page. gen takes them from its options:
// --time-format (a named locale or a pattern; "H:mm:ss" by default), --codepage
// (the form's own by default), --am-word and --pm-word (UTF-8, for a pattern with
// "tt"). Every command that reads a list takes them from the list's manifest (the
// form gen recorded), each part replaced by the option that names it, meaning what
// it means to gen.

#include <string>
#include <vector>

#include "tools/publish/Arguments.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/TimeFormat.h"

namespace tolvane::publish {

struct ClientLocale {
  std::string formatName = "H:mm:ss";  // as given to --time-format (or recorded)
  TimeFormat format;
  int codePage = 1252;
};

// From the options alone (gen, and a list nothing records). PublishError for a form
// or code page that cannot be, or words not in the code page.
ClientLocale ClientLocaleFrom(const Arguments& args);

// From the recorded form, each part replaced by its option. Adds a note (one line
// each) for every part where an option disagrees with what the manifest recorded.
ClientLocale ClientLocaleFrom(const Arguments& args, const ListForm& recorded,
                              std::vector<std::string>& notes);

// The clients' time zone: --tz, or the recorded one (a note when they disagree).
// UsageError when neither is there.
std::string TimeZoneFrom(const Arguments& args, const ListForm& recorded,
                         std::vector<std::string>& notes);

// What gen records of the locale in the manifest (words as UTF-8).
RecordedTimeFormat RecordOf(const ClientLocale& locale);

// "ko-KR (tt h:mm:ss, 오전/오후), code page 949", for messages (UTF-8).
std::string DescribeLocale(const ClientLocale& locale);

}  // namespace tolvane::publish
