/*
 * Settles the time format, code page and time zone the clients are taken to have, by laying
 * command-line options over what a manifest recorded. Both ClientLocaleFrom overloads go through
 * Resolve, which keeps the morning and afternoon words in UTF-8 while it merges and compares them,
 * and turns them into the code page's bytes only once the page is final. RecordOf goes the other
 * way, back to UTF-8, and DescribeLocale builds on it. Options that differ from the record become
 * notes and stop nothing.
 */
#include "tools/publish/ClientLocale.h"

#include "tools/publish/CodePage.h"
#include "tools/publish/PublishError.h"

namespace tolvane::publish {

namespace {

bool HasMarker(const std::string& pattern) { return pattern.find("tt") != std::string::npos; }

// "ko-KR (tt h:mm:ss, 오전/오후)", "hh:mm:ss tt (a.m./p.m.)", "H:mm:ss".
std::string Describe(const RecordedTimeFormat& time) {
  const std::string words = time.amWord + "/" + time.pmWord;
  // A format given as a bare pattern has the pattern as its name, so it is shown once: "H:mm:ss",
  // not "H:mm:ss (H:mm:ss)".
  if (time.name == time.pattern) {
    return HasMarker(time.pattern) ? time.pattern + " (" + words + ")" : time.pattern;
  }
  return time.name + " (" + time.pattern + (HasMarker(time.pattern) ? ", " + words : "") + ")";
}

// The words in the code page's bytes. A pattern without "tt" never shows them, so
// words that have no form there are left empty rather than refused.
std::string WordBytes(const std::string& utf8, const ClientLocale& locale, const char* what) {
  const auto bytes = FromUtf8(utf8, locale.codePage);
  if (bytes) return *bytes;
  if (!HasMarker(locale.format.pattern)) return {};
  throw PublishError(std::string(what) + " '" + utf8 + "' is not representable in code page " +
                     std::to_string(locale.codePage));
}

ClientLocale Resolve(const Arguments& args, const ListForm& recorded,
                     std::vector<std::string>* notes) {
  // Start from the recorded form, or gen's defaults.
  RecordedTimeFormat time{"H:mm:ss", "H:mm:ss", "AM", "PM"};
  if (recorded.timeFormat) time = *recorded.timeFormat;
  int codePage = recorded.codePage.value_or(1252);
  // Keeps the named format's own page apart from codePage, so that a differing --codepage can
  // still be noticed after codePage has changed.
  int formCodePage = codePage;

  const auto named = args.Value("time-format");
  if (named) {
    const TimeFormat format = TimeFormatNamed(*named);
    const auto am = ToUtf8(format.amWord, format.codePage);
    const auto pm = ToUtf8(format.pmWord, format.codePage);
    time = {*named, format.pattern, am.value_or(""), pm.value_or("")};
    // A named format brings its own code page, which replaces the recorded one as well; after this
    // only --codepage can change it.
    codePage = formCodePage = format.codePage;
  }
  if (const auto page = args.Value("codepage")) {
    codePage = IntegerValue("codepage", *page);
    // The words of a named format come from its own page, so another page is refused when the
    // pattern shows them. For a "tt" form in page 949, --codepage 932 throws even beside --am-word
    // and --pm-word, which are read later. A form in 1252 passes this test, and WordBytes then
    // decides whether its words fit the chosen page.
    const bool wordsInOtherPage =
        named && formCodePage != codePage && HasMarker(time.pattern) && formCodePage != 1252;
    if (wordsInOtherPage) {
      throw PublishError("the time words of " + *named + " are in code page " +
                         std::to_string(formCodePage) + ", not " + *page);
    }
  }
  if (const auto word = args.Value("am-word")) time.amWord = *word;
  if (const auto word = args.Value("pm-word")) time.pmWord = *word;

  if (notes != nullptr && recorded.timeFormat) {
    const RecordedTimeFormat& was = *recorded.timeFormat;
    // The words count only when the pattern shows them. Names are not compared, so a locale name
    // and the bare pattern it stands for are the same times if the words agree too.
    const bool sameTimes =
        time.pattern == was.pattern &&
        (!HasMarker(time.pattern) || (time.amWord == was.amWord && time.pmWord == was.pmWord));
    if (!sameTimes) {
      notes->push_back("the command line reads times as " + Describe(time) +
                       ", the manifest says the list was written as " + Describe(was));
    }
  }
  if (notes != nullptr && recorded.codePage && *recorded.codePage != codePage) {
    notes->push_back("the command line reads the list in code page " + std::to_string(codePage) +
                     ", the manifest says it was written in code page " +
                     std::to_string(*recorded.codePage));
  }

  ClientLocale locale;
  locale.formatName = time.name;
  locale.codePage = codePage;
  // Converting one plain letter tests the page itself, so an unusable page is reported as such and
  // not blamed on one of the words.
  if (!FromUtf8("a", codePage)) {
    throw PublishError("code page " + std::to_string(codePage) + " is not supported");
  }
  // The pattern and code page must be set before the two WordBytes calls, which read both from
  // this partly filled locale.
  locale.format.pattern = time.pattern;
  locale.format.codePage = codePage;
  locale.format.amWord = WordBytes(time.amWord, locale, "the morning word");
  locale.format.pmWord = WordBytes(time.pmWord, locale, "the afternoon word");
  return locale;
}

}  // namespace

ClientLocale ClientLocaleFrom(const Arguments& args) { return Resolve(args, {}, nullptr); }

ClientLocale ClientLocaleFrom(const Arguments& args, const ListForm& recorded,
                              std::vector<std::string>& notes) {
  return Resolve(args, recorded, &notes);
}

std::string TimeZoneFrom(const Arguments& args, const ListForm& recorded,
                         std::vector<std::string>& notes) {
  const auto given = args.Value("tz");
  // A note needs both values and a difference between them; the option wins either way.
  if (given && recorded.timeZone && *given != *recorded.timeZone) {
    notes.push_back("the command line sets the clients' time zone " + *given +
                    ", the manifest says the list was written for " + *recorded.timeZone);
  }
  if (given) return *given;
  if (recorded.timeZone) return *recorded.timeZone;
  throw UsageError("--tz is required (no manifest records the clients' time zone)");
}

RecordedTimeFormat RecordOf(const ClientLocale& locale) {
  return {locale.formatName, locale.format.pattern,
          ToUtf8(locale.format.amWord, locale.codePage).value_or(""),
          ToUtf8(locale.format.pmWord, locale.codePage).value_or("")};
}

std::string DescribeLocale(const ClientLocale& locale) {
  return Describe(RecordOf(locale)) + ", code page " + std::to_string(locale.codePage);
}

}  // namespace tolvane::publish
