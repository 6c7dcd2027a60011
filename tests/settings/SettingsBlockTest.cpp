#include "settings/SettingsBlock.h"
#include "settings/NameValueLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/AsciiLocale.h"

namespace tolvane::settings {
namespace {

using Lines = std::vector<std::string>;

const std::string kPassphrase = "Kq7#vT2!pL9@xR4$mN8%wB3^hJ6&dF1*zC5(yG0)sA+";  // 44 characters

TEST(DecryptSettingsTest, ReversesEncipherForTheShippedShape) {
  // 263 bytes of settings make a padded block of 352 characters, as shipped.
  std::string text = "FtpIP=192.0.2.10\r\nFtpUserName=user\r\nFtpPassWord=secret\r\n";
  while (text.size() < 263) text += "X";
  // 263 = 87 * 3 + 2, so Base64 needs 88 groups of four, 352 characters, and the last group ends
  // in a single "=". The line break added below is an incomplete group and must not change the
  // result.
  const std::string block = EncipherSettings(text, kPassphrase);
  ASSERT_EQ(block.size(), 352u);
  EXPECT_EQ(block.back(), '=');
  EXPECT_EQ(DecryptSettings(block + "\r\n", kPassphrase), text);
  EXPECT_EQ(DecryptSettings(block, kPassphrase), text);
}

// A blank at either end makes a different key, so callers must not trim the passphrase.
TEST(DecryptSettingsTest, PassphraseIsTakenByteForByte) {
  const std::string text = "CompanyCode=ACME\r\n";
  const std::string block = EncipherSettings(text, kPassphrase);
  EXPECT_NE(DecryptSettings(block, kPassphrase + " "), text);
  EXPECT_NE(DecryptSettings(block, " " + kPassphrase), text);
}

TEST(DecryptSettingsTest, ShortOrEmptyBlocksGiveEmptyText) {
  EXPECT_EQ(DecryptSettings("", kPassphrase), "");
  EXPECT_EQ(DecryptSettings("QUJ", kPassphrase), "");
}

TEST(SplitLinesTest, LineBreaksAndZeroByte) {
  // "\r\n" counts as one break but "\n\r" as two, which leaves an empty line between. A break at
  // the very end opens no further line, and a zero byte ends the text. That case passes its
  // length, 14, because a plain literal would already stop at the zero.
  const std::pair<std::string, Lines> cases[] = {
      {"a=1\r\nb=2\r\n", {"a=1", "b=2"}},
      {"a=1\nb=2", {"a=1", "b=2"}},
      {"a=1\rb=2\r", {"a=1", "b=2"}},
      {"a=1\r\n\r\nb=2", {"a=1", "", "b=2"}},
      {"a=1\n\rb=2", {"a=1", "", "b=2"}},
      {std::string("a=1\r\nb=2\0c=3\r\n", 14), {"a=1", "b=2"}},
      {"", {}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(SplitLines(text), lines);
}

TEST(ValueByNameTest, LookupRules) {
  const tolvane::testing::AsciiLocale locale;
  const Lines lines = {
      "no equals sign here",      "FtpIP=192.0.2.1",
      "ftpip=198.51.100.1",       " CompanyCode=padded name",
      "CompanyCode =padded name", "HomePage=http://x/?a=1&b=2 ",
      "AdminPassword=",           "CompanyTel= ",
  };
  const std::pair<std::string, std::string> cases[] = {
      {"FtpIP", "192.0.2.1"},              // first match wins
      {"FTPIP", "192.0.2.1"},              // letter case ignored
      {"CompanyCode", ""},                 // blanks around the name stop a match
      {"HomePage", "http://x/?a=1&b=2 "},  // further "=" and blanks kept
      {"AdminPassword", ""},               // empty value reads like an absent key
      {"CompanyTel", " "},
      {"Missing", ""},
  };
  for (const auto& [key, value] : cases) EXPECT_EQ(ValueByName(lines, key, locale), value) << key;
}

TEST(ValueByNameTest, ReadsAtMost4096CharactersOfALine) {
  const tolvane::testing::AsciiLocale locale;
  const std::string value(5000, 'v');
  const Lines lines = {"Key=" + value};
  // The limit covers the whole line, name included: "Key=" takes 4 of the 4096 characters and
  // leaves 4092 for the value.
  EXPECT_EQ(ValueByName(lines, "Key", locale), value.substr(0, 4096 - 4));
  // Here the "=" lies beyond the limit, so the line has no name to match and the search goes on to
  // the next one.
  const Lines longName = {std::string(4100, 'n') + "=x", "Key=found"};
  EXPECT_EQ(ValueByName(longName, "Key", locale), "found");
}

TEST(ValueByNameTest, DecryptedTextWithLoneLineEnds) {
  const tolvane::testing::AsciiLocale locale;
  // Asking for the second name proves the split: left as one line, the text would hold only the
  // name A, and B would read as empty.
  for (const char* text : {"A=1\nB=2\n", "A=1\rB=2\r", "A=1\r\nB=2\r\n"}) {
    const std::string block = EncipherSettings(text, kPassphrase);
    const Lines lines = SplitLines(DecryptSettings(block, kPassphrase));
    EXPECT_EQ(ValueByName(lines, "B", locale), "2");
  }
}

TEST(PassphraseFileTest, OneFinalLineBreakIsNotPartOfIt) {
  EXPECT_EQ(PassphraseFromFileBytes("secret\n"), "secret");
  EXPECT_EQ(PassphraseFromFileBytes("secret\r\n"), "secret");
  EXPECT_EQ(PassphraseFromFileBytes("secret\n\n"), "secret\n");
  EXPECT_EQ(PassphraseFromFileBytes(" secret "), " secret ");
}

}  // namespace
}  // namespace tolvane::settings
