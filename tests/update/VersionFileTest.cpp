// The customer folder's version file: what a build reads from it, and the text
// the publisher tool writes for it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testkit/AsciiLocale.h"
#include "update/VersionFile.h"

namespace tolvane::update {
namespace {

// Checks the version file in both directions: reading text into a VersionFile, and writing one
// back as text. Reading is lenient, since a part that fails its checks is left out while the rest
// still counts, and a second reader, ReadFieldReadings, tells a missing field from one that is
// there but unusable. Writing is held to exact text and to a round trip through the reader. The
// last tests cover comparing two files, the upload step a file name belongs to, and which version
// counts as newer. The digest here is 64 hex digits, the length the reader accepts.
const std::string kDigest(64, 'a');

// Ends each line with CR LF, the last one too, because the result is also compared byte for byte
// with what WriteVersionFile produces.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A next build or a logo is taken only when all its lines hold up. A digest cut to 63 digits, a
// size of 0, a signed size or a size one over the bound each drop the whole part, never just the
// bad line.
TEST(VersionFile, ReadsWhatItVouchesForAndLeavesOutWhatItCannot) {
  struct Case {
    const char* what;
    std::string text;
    // Empty when the text has no version line.
    std::string version;
    bool nextBuild, logo, stopFlag;
  } const cases[] = {
      {"everything",
       Lines({"Tolvane=1.4", "NextBuildSize=1000", "NextBuildSha256=" + kDigest, "Logo=mark.png",
              "LogoSize=20", "LogoSha256=" + kDigest, "StopFlag=1"}),
       "1.4", true, true, true},
      {"a bare version file, as builds without keys read it", Lines({"Tolvane=1.4"}), "1.4", false,
       false, false},
      {"names in any letter case, the first line of a name counts",
       Lines({"tolvane=2.0", "TOLVANE=3.0", "nextbuildsize=5", "NEXTBUILDSHA256=" + kDigest,
              "stopflag=1"}),
       "2.0", true, false, true},
      {"a size of 0", Lines({"NextBuildSize=0", "NextBuildSha256=" + kDigest}), "", false, false,
       false},
      {"a size over the next build's bound",
       Lines({"NextBuildSize=" + std::to_string(kMaxNextBuildSize + 1),
              "NextBuildSha256=" + kDigest}),
       "", false, false, false},
      {"a size with a sign", Lines({"NextBuildSize=+5", "NextBuildSha256=" + kDigest}), "", false,
       false, false},
      {"a short digest", Lines({"NextBuildSize=5", "NextBuildSha256=" + kDigest.substr(1)}), "",
       false, false, false},
      {"a logo that is no logo kind",
       Lines({"Logo=Tolvane.exe", "LogoSize=5", "LogoSha256=" + kDigest}), "", false, false, false},
      {"a logo over its bound",
       Lines({"Logo=mark.ico", "LogoSize=" + std::to_string(kMaxLogoSize + 1),
              "LogoSha256=" + kDigest}),
       "", false, false, false},
      {"a stop flag other than 1", Lines({"StopFlag=yes"}), "", false, false, false},
  };
  const testing::AsciiLocale locale;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VersionFile file = ReadVersionFile(c.text, locale);
    EXPECT_EQ(file.version, c.version);
    // Only presence is checked here; the values are compared in the round-trip test below.
    EXPECT_EQ(file.nextBuild.has_value(), c.nextBuild);
    EXPECT_EQ(file.logo.has_value(), c.logo);
    EXPECT_EQ(file.stopFlag, c.stopFlag);
  }
}

TEST(VersionFile, WrittenTextReadsBackTheSame) {
  VersionFile file;
  file.version = "1.4";
  file.nextBuild = VouchedFile{"Quendro.exe", 1572864, {}};
  // Marking the first byte here and the last byte of the logo's digest shows that byte order
  // survives. The 0x01 must be written as two digits, since dropping its zero would leave 63,
  // which the reader refuses.
  file.nextBuild->digest[0] = 0xAB;
  file.logo = VouchedFile{"mark.gif", 20480, {}};
  file.logo->digest[31] = 0x01;
  file.stopFlag = true;
  const std::string text = WriteVersionFile(file);
  const VersionFile back = ReadVersionFile(text, testing::AsciiLocale());
  EXPECT_EQ(back.version, "1.4");
  // Stops the test here if either part is missing, because the lines below dereference both.
  ASSERT_TRUE(back.nextBuild && back.logo);
  // The text has no line for this name, only a size and a digest, so the reader supplies it. The
  // logo's name does come from its own line.
  EXPECT_EQ(back.nextBuild->name, "Quendro.exe");
  EXPECT_EQ(back.nextBuild->size, 1572864);
  EXPECT_EQ(back.nextBuild->digest, file.nextBuild->digest);
  EXPECT_EQ(back.logo->name, "mark.gif");
  EXPECT_EQ(back.logo->digest, file.logo->digest);
  EXPECT_TRUE(back.stopFlag);
  // Builds without keys read the version from the same text.
  EXPECT_EQ(OfferedVersion(text, testing::AsciiLocale()), "1.4");
}

// ReadVersionFile gives the same result for a missing field and a bad one: StopFlag=yes and no
// stop flag both read as false. Here the first is kUnreadable and the second kAbsent, while
// StopFlag=0 is kRead. A part with only some of its lines is unreadable, not absent. Key names
// match in any letter case, but the logo's value does not: MARK.PNG is refused where mark.png is
// read.
TEST(VersionFile, TellsWhichFieldsAreThereButCannotBeTaken) {
  // By field: version, next build, logo, stop flag, customer, serial.
  using R = FieldReading;
  struct Case {
    const char* what;
    std::string text;
    std::vector<FieldReading> readings;
  } const cases[] = {
      {"nothing", "", {R::kAbsent, R::kAbsent, R::kAbsent, R::kAbsent, R::kAbsent, R::kAbsent}},
      {"every field valid",
       Lines({"Tolvane=1.4", "NextBuildSize=1000", "NextBuildSha256=" + kDigest, "Logo=mark.png",
              "LogoSize=20", "LogoSha256=" + kDigest, "StopFlag=0", "CompanyCode=C001",
              "Serial=7"}),
       {R::kRead, R::kRead, R::kRead, R::kRead, R::kRead, R::kRead}},
      {"a next build with a size only",
       Lines({"NextBuildSize=1000"}),
       {R::kAbsent, R::kUnreadable, R::kAbsent, R::kAbsent, R::kAbsent, R::kAbsent}},
      {"a logo that is no logo kind",
       Lines({"Logo=MARK.PNG", "LogoSize=5", "LogoSha256=" + kDigest}),
       {R::kAbsent, R::kAbsent, R::kUnreadable, R::kAbsent, R::kAbsent, R::kAbsent}},
      {"a logo without its digest",
       Lines({"Logo=mark.png", "LogoSize=5"}),
       {R::kAbsent, R::kAbsent, R::kUnreadable, R::kAbsent, R::kAbsent, R::kAbsent}},
      {"a stop flag that is neither 0 nor 1",
       Lines({"StopFlag=yes"}),
       {R::kAbsent, R::kAbsent, R::kAbsent, R::kUnreadable, R::kAbsent, R::kAbsent}},
      {"a serial of 0",
       Lines({"Serial=0", "CompanyCode=C002"}),
       {R::kAbsent, R::kAbsent, R::kAbsent, R::kAbsent, R::kRead, R::kUnreadable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares all six readings at once, so a bad field that spoils its neighbour's reading fails
    // too.
    EXPECT_EQ(ReadFieldReadings(c.text, testing::AsciiLocale()), c.readings);
  }
}

TEST(VersionFile, EqualityAndTextGoThroughEveryField) {
  VersionFile a;
  a.version = "1.4";
  // The empty braces give an all-zero digest, written as 64 zeros in the expected text. The
  // customer code and serial stay unset, and the text has no lines for them.
  a.nextBuild = VouchedFile{"Quendro.exe", 10, {}};
  a.logo = VouchedFile{"mark.png", 3, {}};
  // The text is the one builds in the field read, line for line.
  EXPECT_EQ(
      WriteVersionFile(a),
      Lines({"Tolvane=1.4", "NextBuildSize=10", "NextBuildSha256=" + std::string(64, '0'),
             "Logo=mark.png", "LogoSize=3", "LogoSha256=" + std::string(64, '0'), "StopFlag=0"}));
  EXPECT_TRUE(SameVersionFile(a, ReadVersionFile(WriteVersionFile(a), testing::AsciiLocale())));
  // Each change touches one field, so a comparison that skipped that field would call the two
  // files the same and fail here. The next build keeps its name and size and differs in one digest
  // byte, so comparing presence alone is not enough.
  for (const auto& change : std::vector<std::function<void(VersionFile&)>>{
           [](VersionFile& f) { f.version = "1.5"; },
           [](VersionFile& f) { f.nextBuild->digest[0] = 1; },
           [](VersionFile& f) { f.logo.reset(); },
           [](VersionFile& f) { f.stopFlag = true; },
           [](VersionFile& f) { f.customerCode = "C002"; },
           [](VersionFile& f) { f.serial = 8; },
       }) {
    // A fresh copy each time keeps the changes from adding up and hiding one another.
    VersionFile b = a;
    change(b);
    EXPECT_FALSE(SameVersionFile(a, b)) << TellVersionFile(b);
  }
  EXPECT_EQ(UploadStepOf("Quendro.exe"), CustomerUploadStep::kNextBuildStep);
  EXPECT_EQ(UploadStepOf("mark.ico"), CustomerUploadStep::kOtherFilesStep);
  // A name that belongs to neither step gives no step at all, rather than falling into the one for
  // other files.
  EXPECT_EQ(UploadStepOf("StopCheck.txt"), std::nullopt);
}

// The comparison goes byte by byte, not number by number. "1.10" is not newer than "1.9" because
// '1' is below '9' at the third byte. When one text begins with the other, the longer is newer, so
// "1.3.1" beats "1.3" and an empty version beats nothing. Bytes count as unsigned: 0xFF is 255 and
// above '9', where a signed char would make it negative and older.
TEST(VersionFile, NewerComparesAsBytes) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  } const cases[] = {
      {"1.4", "1.3", true},   {"1.3", "1.3", false}, {"1.3.1", "1.3", true},
      {"1.10", "1.9", false}, {"", "1.3", false},    {"\xFF", "9.9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.offered) + " over " + c.running);
    EXPECT_EQ(IsNewerVersion(c.offered, c.running), c.newer);
  }
}

}  // namespace
}  // namespace tolvane::update
