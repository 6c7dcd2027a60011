// lint: small lists with one fault each, and the line and kind of what it finds.

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/publish/ListLint.h"
#include "tools/publish/TimeFormat.h"
#include "update/ReleaseCheck.h"
#include "update/UpgradeList.h"

namespace tolvane::testing {
namespace {

using publish::Severity;

constexpr const char* kHead = "SPATH /Tessaline/bin/\r\nCPATH C:\\Ombrix\\Tessaline\\bin\\\r\n";

// One list and the finding it must give. The fault has to stand alone: the test fails on a second
// finding as it does on none.
struct LintCase {
  // Becomes the test's name through the lambda that closes the table, so it must be unique and
  // made of letters, digits and underscores, as GoogleTest demands.
  const char* what;
  std::string list;
  // A locale such as ko-KR or a clock pattern such as H:mm:ss; it settles both the time words and
  // the code page that lint assumes.
  const char* locale;
  // Counted from 1; 0 means the finding concerns the list as a whole, as for a zero byte or text
  // that looks like UTF-8.
  int line;  // of the one finding
  Severity severity;
  // A fragment the message must contain, so wording around it can change without touching the
  // table.
  const char* message;
};

// Instantiated as Faults/Lint, which keeps it apart from the plain TEST cases below that are also
// named Lint; GoogleTest refuses two fixture classes in one suite.
class Lint : public ::testing::TestWithParam<LintCase> {};

TEST_P(Lint, FindsTheOneFaultOnItsLine) {
  const LintCase& c = GetParam();
  const auto form = publish::TimeFormatNamed(c.locale);
  const auto findings = publish::LintList(c.list, {form.Words(), form.codePage});
  // Stops here on any other count, because findings[0] below would not exist for an empty result.
  // The count also proves that one fault draws no follow-up findings.
  ASSERT_EQ(findings.size(), 1u) << publish::FormatFindings(findings, "list");
  EXPECT_EQ(findings[0].line, c.line);
  EXPECT_EQ(findings[0].severity, c.severity);
  EXPECT_NE(findings[0].message.find(c.message), std::string::npos) << findings[0].message;
}

// A std::string, since the table appends literals with + and two char pointers cannot be added.
const std::string kHeadText = kHead;

INSTANTIATE_TEST_SUITE_P(
    Faults, Lint,
    ::testing::Values(
        LintCase{"unknown_keyword", kHeadText + "FIEL a.dll 5 2026-12-01 15:04:06\r\n", "H:mm:ss",
                 3, Severity::kError, "unknown keyword 'FIEL'"},
        LintCase{"line_without_blank", kHeadText + "REM\r\n", "H:mm:ss", 3, Severity::kError,
                 "no blank"},
        LintCase{"leading_blank", " " + kHeadText, "H:mm:ss", 1, Severity::kError,
                 "begins with a blank"},
        LintCase{"two_blanks_shift_fields", kHeadText + "FILE a.dll  5 2026-12-01 15:04:06\r\n",
                 "H:mm:ss", 3, Severity::kError, "the fields shift"},
        LintCase{"size_not_a_number", kHeadText + "FILE a.dll 5k 2026-12-01 15:04:06\r\n",
                 "H:mm:ss", 3, Severity::kError, "the size '5k'"},
        LintCase{"size_beyond_32_bits", kHeadText + "FILE a.dll 2147483648 2026-12-01 15:04:06\r\n",
                 "H:mm:ss", 3, Severity::kError, "the size '2147483648'"},
        LintCase{"negative_size", kHeadText + "FILE a.dll -5 2026-12-01 15:04:06\r\n", "H:mm:ss", 3,
                 Severity::kError, "negative size"},
        LintCase{"date_in_another_form", kHeadText + "FILE a.dll 5 12/01/2026 15:04:06\r\n",
                 "H:mm:ss", 3, Severity::kError, "the date '12/01/2026'"},
        LintCase{"time_with_dots", kHeadText + "FILE a.dll 5 2026-12-01 15.04.06\r\n", "H:mm:ss", 3,
                 Severity::kError, "cannot read the time '15.04.06'"},
        LintCase{"korean_words_for_western_clients",
                 kHeadText + "FILE a.dll 5 2026-12-01 \xBF\xC0\xC8\xC4 3:04:06\r\n", "en-US", 3,
                 Severity::kError, "cannot read the time"},
        LintCase{"korean_words_for_korean_clients",
                 kHeadText + "FILE a.dll 5 2026-12-01 \xBF\xC0\xC8\xC4 3:04:07\r\n", "ko-KR", 3,
                 Severity::kError, "odd seconds"},
        LintCase{"hour_13_with_marker", kHeadText + "FILE a.dll 5 2026-12-01 13:04:06 PM\r\n",
                 "en-US", 3, Severity::kError, "cannot read the time"},
        LintCase{"odd_seconds", kHeadText + "FILE a.dll 5 2026-12-01 3:04:07 PM\r\n", "en-US", 3,
                 Severity::kError, "odd seconds"},
        LintCase{"milliseconds", kHeadText + "FILE a.dll 5 2026-12-01 15:04:06.500\r\n", "H:mm:ss",
                 3, Severity::kError, "fraction of a second"},
        LintCase{"year_1979", kHeadText + "FILE a.dll 5 1979-12-31 15:04:06\r\n", "H:mm:ss", 3,
                 Severity::kError, "1979"},
        LintCase{"file_before_spath",
                 "CPATH C:\\Ombrix\\Tessaline\\\r\nFILE a.dll 5 2026-12-01 15:04:06\r\n", "H:mm:ss",
                 2, Severity::kError, "before any SPATH"},
        LintCase{"file_before_cpath", "SPATH /Tessaline/\r\nFILE a.dll 5 2026-12-01 15:04:06\r\n",
                 "H:mm:ss", 2, Severity::kError, "before any CPATH"},
        LintCase{"blank_after_server_folder", "SPATH /Tessaline/bin \r\n", "H:mm:ss", 1,
                 Severity::kError, "blank at an end of the server folder"},
        LintCase{"empty_server_folder", "SPATH \r\n", "H:mm:ss", 1, Severity::kError,
                 "empty server folder"},
        LintCase{"mask_outside_product", "DFILE C:\\Windows\\*.dll\r\n", "H:mm:ss", 1,
                 Severity::kWarning, "outside the product folder"},
        LintCase{"mask_climbing_out", "DFILE C:\\Ombrix\\Tessaline\\..\\*.*\r\n", "H:mm:ss", 1,
                 Severity::kWarning, "outside the product folder"},
        LintCase{"folder_outside_product", "MKDIR D:\\Data\\\r\n", "H:mm:ss", 1, Severity::kWarning,
                 "outside the product folder"},
        LintCase{"mkdir_without_last_backslash", "MKDIR C:\\Ombrix\\Tessaline\\logs\r\n", "H:mm:ss",
                 1, Severity::kWarning, "does not make its last folder"},
        LintCase{"network_share", "DFILE \\\\server\\share\\*.*\r\n", "H:mm:ss", 1,
                 Severity::kError, "network or device path: clients refuse it"},
        LintCase{"device_path", "MKDIR \\\\.\\PhysicalDrive0\\\r\n", "H:mm:ss", 1, Severity::kError,
                 "network or device path"},
        LintCase{"device_name", "DFILE C:\\Ombrix\\Tessaline\\NUL\r\n", "H:mm:ss", 1,
                 Severity::kError, "the device name NUL"},
        LintCase{"row_on_a_device", kHeadText + "FILE CONOUT$ 5 2026-12-01 15:04:06\r\n", "H:mm:ss",
                 3, Severity::kError, "a device name of Windows"},
        LintCase{"path_too_long",
                 kHeadText + "FILE " + std::string(240, 'n') + " 5 2026-12-01 15:04:06\r\n",
                 "H:mm:ss", 3, Severity::kError, "Windows takes 259"},
        LintCase{"signed_row_without_digest",
                 "SERIAL 3\r\n" + kHeadText + "FILE a.dll 5 2026-12-01 15:04:06\r\n", "H:mm:ss", 4,
                 Severity::kWarning, "clients with release keys skip the row"},
        LintCase{"relative_folder", "CPATH Ombrix\\Tessaline\r\n", "H:mm:ss", 1, Severity::kWarning,
                 "not absolute"},
        LintCase{
            "mask_deletes_a_listed_file",
            kHeadText +
                "FILE a.tmp 5 2026-12-01 15:04:06\r\nDFILE c:\\ombrix\\tessaline\\bin\\*.TMP\r\n",
            "H:mm:ss", 3, Severity::kWarning, "DFILE on line 4 deletes this file"},
        LintCase{
            "listed_twice",
            kHeadText + "FILE a.dll 5 2026-12-01 15:04:06\r\nFILE A.DLL 5 2026-12-01 15:04:06\r\n",
            "H:mm:ss", 4, Severity::kWarning, "listed already on line 3"},
        LintCase{
            "digest_too_short",
            "SERIAL 1\r\nSHA256 ba7816bf\r\n" + kHeadText + "FILE a.dll 5 2026-12-01 15:04:06\r\n",
            "H:mm:ss", 2, Severity::kError, "64 hexadecimal digits"},
        LintCase{"digest_for_nothing",
                 "SERIAL 1\r\n" + kHeadText + "SHA256 " + std::string(64, 'a') + "\r\n", "H:mm:ss",
                 4, Severity::kError, "before no FILE row"},
        LintCase{"digests_without_serial",
                 kHeadText + "SHA256 " + std::string(64, 'a') +
                     "\r\nFILE a.dll 5 2026-12-01 15:04:06\r\n",
                 "H:mm:ss", 0, Severity::kWarning, "without a SERIAL line"},
        LintCase{"zstd_unreadable", kHeadText + "ZSTD 12\r\n", "H:mm:ss", 3, Severity::kError,
                 "a ZSTD line clients cannot read"},
        LintCase{"patch_without_base_time",
                 kHeadText + "PATCH 12 " + std::string(64, 'a') + " 30 " + std::string(64, 'b') +
                     " 2026-12-01\r\n",
                 "H:mm:ss", 3, Severity::kError, "a PATCH line clients cannot read"},
        LintCase{"serial_not_a_number", "SERIAL 12a\r\n", "H:mm:ss", 1, Severity::kError,
                 "decimal number"},
        LintCase{"serial_twice", "SERIAL 12\r\nSERIAL 13\r\n", "H:mm:ss", 2, Severity::kError,
                 "second SERIAL"},
        LintCase{"zero_byte_hides_the_rest", kHeadText + std::string("\0FILE a.dll", 11), "H:mm:ss",
                 0, Severity::kError, "zero byte"},
        LintCase{"utf8_for_western_clients",
                 kHeadText + "FILE caf\xC3\xA9.txt 5 2026-12-01 15:04:06\r\n", "H:mm:ss", 0,
                 Severity::kWarning, "looks like UTF-8"}),
    [](const auto& p) { return std::string(p.param.what); });

// lint reads a SERIAL or SHA256 operand with the client's own parser: it refuses
// exactly what clients cannot read.
TEST(Lint, RefusesExactlyTheOperandsClientsCannotRead) {
  // Operands on both sides of what the client reads. Nineteen nines fit in an unsigned 64-bit
  // number and twenty do not; the doubled blank leaves an operand that begins with a blank. For
  // digests, mixed case passes, 63 digits are too few, and 63 digits plus g have the right length
  // but a wrong character.
  const struct {
    std::string line;
    bool clientReads;
  } cases[] = {
      {"SERIAL 12", true},
      {"SERIAL " + std::string(19, '9'), true},
      {"SERIAL " + std::string(20, '9'), false},
      {"SERIAL 12a", false},
      {"SERIAL ", false},
      {"SERIAL  7", false},
      {"SHA256 " + std::string(64, 'a'), true},
      {"SHA256 " + std::string(32, 'A') + std::string(32, 'f'), true},
      {"SHA256 " + std::string(63, 'a'), false},
      {"SHA256 " + std::string(63, 'a') + "g", false},
  };
  const auto form = publish::TimeFormatNamed("H:mm:ss");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const update::ListCommand command = update::SplitCommand(c.line);
    // Whatever is not SERIAL goes to the digest parser, so a new case with another keyword would
    // need its own branch here.
    const bool parsed = command.keyword == update::Keyword::kSerial
                            ? update::ParseSerial(command.operand).has_value()
                            : update::ParseSha256Hex(command.operand).has_value();
    // Ties the table to the client's parser first; the check of refused below then ties lint to
    // the same table, so the two must agree with each other.
    EXPECT_EQ(parsed, c.clientReads);
    const auto findings = publish::LintList(c.line + "\r\n", {form.Words(), 1252});
    // Counting findings would not do: a readable SHA256 line on its own is still an error, because
    // no FILE row follows it. The search is therefore for the one kind of error that is about the
    // operand.
    const bool refused =
        std::any_of(findings.begin(), findings.end(), [](const publish::Finding& f) {
          // Relies on lint's wording: operand errors contain " needs ". If that phrase changes,
          // the unreadable operands count as accepted and their cases fail.
          return f.severity == Severity::kError && f.message.find(" needs ") != std::string::npos;
        });
    EXPECT_EQ(refused, !c.clientReads) << publish::FormatFindings(findings, "list");
  }
}

// Guards against false alarms. The list uses many features at once, so a new lint rule that is too
// strict shows up here.
TEST(Lint, AWellFormedListHasNoFindingsInAnyLineEnding) {
  const auto form = publish::TimeFormatNamed("en-US");
  // A lone carriage return counts as a line end too; if it did not, the whole list would collapse
  // into a single line.
  for (const char* end : {"\r\n", "\n", "\r"}) {
    // Each part avoids a finding from the table above. MKDIR ends in a backslash, both rows carry
    // a digest because there is a SERIAL line, PATCH gives its base time in the en-US form, and
    // the seconds are even. The lower-case keywords, the empty line, the size of 0 and the last
    // row without a line end are there to be accepted.
    const std::string list = std::string("SERIAL 12") + end + "MKDIR C:\\Ombrix\\Tessaline\\bin\\" +
                             end + "DFILE C:\\Ombrix\\Tessaline\\*.tmp" + end +
                             "SPATH /Tessaline/bin" + end + "CPATH C:\\Ombrix\\Tessaline\\bin" +
                             end + "SHA256 " + std::string(64, 'f') + end + "ZSTD 3 " +
                             std::string(64, 'e') + end + "PATCH 2 " + std::string(64, 'd') +
                             " 4 " + std::string(64, 'c') + " 2026-11-01 3:04:06 PM" + end +
                             "file a.dll 5 2026-12-01 3:04:06 PM" + end + end + "sha256 " +
                             std::string(64, 'A') + end + "FILE b.dll 0 2099-12-31 11:59:58 PM";
    const auto findings = publish::LintList(list, {form.Words(), 1252});
    EXPECT_TRUE(findings.empty()) << publish::FormatFindings(findings, "list");
  }
}

}  // namespace
}  // namespace tolvane::testing
