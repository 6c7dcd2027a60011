// The manifest's format (what gen records of the list's form, read back; a
// manifest of an older release; what is refused) and how a command's options
// replace the recorded form, with the notes that say so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/publish/Arguments.h"
#include "tools/publish/ClientLocale.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/PublishError.h"

namespace tolvane::testing {
namespace {

// Checks the manifest in memory, first as text and then as a source of defaults for a command. One
// Korean form is written with ManifestText and read back with ParseManifest, while hand-written
// texts cover older, unknown and malformed input. The same form then goes with parsed options to
// ClientLocaleFrom and TimeZoneFrom, which return the values to use and append a note for each
// disagreement.
const publish::ManifestEntry kEntry{"/Tessaline/a.dll", "C:\\Ombrix\\Tessaline\\a.dll", 7,
                                    "2026-12-01 23:59:58", std::string(64, 'a')};

// A Korean release as gen records it; the words in UTF-8.
publish::ListForm KoreanForm() {
  // Each test gets its own copy, so one may spoil a field without touching the others.
  publish::ListForm form;
  form.timeZone = "Asia/Seoul";
  form.timeFormat = publish::RecordedTimeFormat{"ko-KR", "tt h:mm:ss", "\xEC\x98\xA4\xEC\xA0\x84",
                                                "\xEC\x98\xA4\xED\x9B\x84"};
  // The code page of the list, not of the words above: those are recorded in UTF-8 and converted
  // when a client's locale is made from them.
  form.codePage = 949;
  form.isSigned = true;
  // Different letters for the key, the list and the entry's digest make a mix-up of the fields
  // visible.
  form.releaseKeySha256 = std::string(64, 'b');
  form.listSha256 = std::string(64, 'c');
  return form;
}

TEST(Manifest, RecordsTheFormAndReadsItBack) {
  // The "m" is the manifest's name, which error messages put before the line number.
  const publish::Manifest read =
      publish::ParseManifest(publish::ManifestText({kEntry}, KoreanForm()), "m");
  EXPECT_EQ(read.format, publish::kManifestFormat);
  const publish::ListForm& form = read.form;
  EXPECT_EQ(form.timeZone, "Asia/Seoul");
  // Stops here when no time format was read, as the lines below look inside it.
  ASSERT_TRUE(form.timeFormat);
  EXPECT_EQ(form.timeFormat->name, "ko-KR");
  EXPECT_EQ(form.timeFormat->pattern, "tt h:mm:ss");
  EXPECT_EQ(form.timeFormat->pmWord, "\xEC\x98\xA4\xED\x9B\x84");
  EXPECT_EQ(form.codePage, 949);
  EXPECT_EQ(form.isSigned, true);
  EXPECT_EQ(form.releaseKeySha256, std::string(64, 'b'));
  EXPECT_EQ(form.listSha256, std::string(64, 'c'));
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].stamp, kEntry.stamp);
}

// What gen wrote before the form was recorded: the files alone. Fields of a later
// format that this one does not know are skipped.
TEST(Manifest, AnOlderManifestHasFilesAndNoForm) {
  // The heading starts with "# " and not "#:", so it is no field. The line ends in a carriage
  // return and line feed, which must not cling to the digest.
  const publish::Manifest older = publish::ParseManifest(
      "# tolvane-publish manifest: server path, local path, size, stamp, SHA-256\n"
      "/Tessaline/a.dll\tC:\\Ombrix\\Tessaline\\a.dll\t7\t2026-12-01 23:59:58\t" +
          std::string(64, 'a') + "\r\n",
      "old");
  // Without a manifest-format field the format counts as 1.
  EXPECT_EQ(older.format, 1);
  EXPECT_FALSE(older.form.timeZone || older.form.timeFormat || older.form.codePage ||
               older.form.isSigned);
  ASSERT_EQ(older.entries.size(), 1u);
  EXPECT_EQ(older.entries[0].localPath, kEntry.localPath);

  // An unknown field is skipped only because the format is one the tool knows; format 3 is refused
  // as a whole in the table below.
  EXPECT_EQ(publish::ParseManifest("#:manifest-format=2\n#:colour=blue\n", "m").format, 2);
}

struct Refused {
  const char* what;
  const char* text;
  const char* message;
};

class ManifestRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ManifestRefuses, NamingTheLine) {
  // Caught by hand, not with EXPECT_THROW, because the message must be checked too.
  try {
    publish::ParseManifest(GetParam().text, "m");
    // Without this, a text that is wrongly accepted would pass the test.
    ADD_FAILURE() << "read";
  } catch (const publish::PublishError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// The empty first line of field_without_value still counts, hence m:2. In code_page_not_a_number
// the digits are followed by a letter, so reading a leading 949 and stopping is not enough.
INSTANTIATE_TEST_SUITE_P(
    Lines, ManifestRefuses,
    ::testing::Values(
        Refused{"newer_format", "#:manifest-format=3\n", "m:1: manifest format 3 is newer"},
        Refused{"code_page_not_a_number", "#:code-page=949a\n", "m:1: not a valid code-page"},
        Refused{"signed_neither_yes_nor_no", "#:signed=maybe\n", "not a valid signed"},
        Refused{"fingerprint_not_a_digest", "#:release-key-sha256=BEGIN PUBLIC KEY\n",
                "not a valid release-key-sha256"},
        Refused{"field_without_value", "\n#:time-zone\n", "m:2: not a manifest field"},
        Refused{"format_without_pattern", "#:time-format=ko-KR\n", "without its time-pattern"},
        Refused{"file_line_short", "/Tessaline/a.dll\t7\n", "m:1: not a manifest line"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(Manifest, RefusesToRecordAWordThatWouldBreakItsLine) {
  publish::ListForm form = KoreanForm();
  // Written as it stands, the word would end its line after "a.m." and leave "SERIAL 9" as a line
  // of its own in the manifest.
  form.timeFormat->amWord = "a.m.\nSERIAL 9";
  EXPECT_THROW(publish::ManifestText({kEntry}, form), publish::PublishError);
}

struct Override {
  const char* what;
  std::vector<std::string> options;
  const char* pattern;  // read with
  int codePage;
  // Empty when nothing disagrees; otherwise in the order in which the notes are added.
  std::vector<std::string> notesStart;  // each note's beginning
};

class RecordedFormOverride : public ::testing::TestWithParam<Override> {};

// Over the Korean release: no option leaves the recorded form, an option that
// says the same says nothing, one that differs wins and is noted.
TEST_P(RecordedFormOverride, OptionsReplaceTheirPartAndDisagreementsAreNoted) {
  std::vector<std::string> args = GetParam().options;
  const publish::Arguments parsed(args, {"tz", "time-format", "codepage", "am-word", "pm-word"},
                                  {});
  // Both calls below append to this one vector, the locale's notes before the time zone's.
  std::vector<std::string> notes;
  const publish::ClientLocale locale = publish::ClientLocaleFrom(parsed, KoreanForm(), notes);
  EXPECT_EQ(publish::TimeZoneFrom(parsed, KoreanForm(), notes),
            parsed.Value("tz").value_or("Asia/Seoul"));
  EXPECT_EQ(locale.format.pattern, GetParam().pattern);
  EXPECT_EQ(locale.codePage, GetParam().codePage);
  // The counts must agree before the loop, which uses one index for both vectors.
  ASSERT_EQ(notes.size(), GetParam().notesStart.size()) << ::testing::PrintToString(notes);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // rfind with position 0 looks only at the start, so this tests for a prefix.
    EXPECT_EQ(notes[i].rfind(GetParam().notesStart[i], 0), 0u) << notes[i];
  }
  // Only the row without options is checked for the recorded word, since other rows may replace
  // it.
  if (GetParam().options.empty()) {
    EXPECT_EQ(locale.format.pmWord, "\xBF\xC0\xC8\xC4");  // 오후 in CP949, as clients have it
  }
}

// Choosing en-US also moves the code page from 949 to 1252 without a --codepage option, so that
// row expects two notes. A new --pm-word replaces that word alone: pattern, code page and morning
// word stay as recorded.
INSTANTIATE_TEST_SUITE_P(
    Options, RecordedFormOverride,
    ::testing::Values(
        Override{"none", {}, "tt h:mm:ss", 949, {}},
        Override{"the_same_form",
                 {"--time-format", "ko-KR", "--tz", "Asia/Seoul"},
                 "tt h:mm:ss",
                 949,
                 {}},
        Override{"another_form",
                 {"--time-format", "en-US"},
                 "h:mm:ss tt",
                 1252,
                 {"the command line reads times as en-US (h:mm:ss tt, AM/PM), the manifest says "
                  "the list was written as ko-KR (tt h:mm:ss, \xEC\x98\xA4\xEC\xA0\x84/",
                  "the command line reads the list in code page 1252, the manifest says it was "
                  "written in code page 949"}},
        Override{"another_word",
                 {"--pm-word", "PM"},
                 "tt h:mm:ss",
                 949,
                 {"the command line reads times as ko-KR (tt h:mm:ss, "
                  "\xEC\x98\xA4\xEC\xA0\x84/PM)"}},
        Override{"another_zone",
                 {"--tz", "UTC"},
                 "tt h:mm:ss",
                 949,
                 {"the command line sets the clients' time zone UTC, the manifest says the list "
                  "was written for Asia/Seoul"}}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(RecordedForm, ANamedFormsWordsInAnotherCodePageAreRefused) {
  std::vector<std::string> args = {"--codepage", "1252"};
  const publish::Arguments parsed(args, {"codepage"}, {});
  std::vector<std::string> notes;
  // The recorded ko-KR form stays in force, and its Hangul words have no bytes in code page 1252,
  // so the call must throw and not return a locale with damaged words.
  EXPECT_THROW(publish::ClientLocaleFrom(parsed, KoreanForm(), notes), publish::PublishError);
}

}  // namespace
}  // namespace tolvane::testing
