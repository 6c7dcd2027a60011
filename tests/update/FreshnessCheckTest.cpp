// The freshness check: when a local file must be fetched again, and which errors
// it raises on the way.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <functional>
#include <optional>
#include <string>

#include "fsutil/InOutError.h"
#include "testkit/AsciiLocale.h"
#include "testkit/FixedClock.h"
#include "tests/update/TestSigner.h"
#include "tests/update/RunFixture.h"
#include "update/Convert.h"
#include "update/DigestCheck.h"
#include "update/FreshnessCheck.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::testing {
namespace {

// Files are written with chosen DOS stamps and put to NeedsUpdate along with size, date and time
// as the raw texts of a list row. Much of what is pinned is the order of work: a missing file is
// answered before any field is read, then the stamps are compared, and the size text is read only
// if they agree. The digest test builds its own check with a DigestCheck and a ReleaseState behind
// it; its steps share that state and one file, so they cannot be reordered.
class FreshnessCheckTest : public DiskFixture {
 protected:
  const update::FreshnessCheck& freshness() const { return check_; }

 private:
  // Declared before check_, which is constructed with it.
  AsciiLocale locale_;
  update::FreshnessCheck check_{fs, locale_};
};

// The three fields are texts, not numbers, so that a case can hold what does not convert.
// needsUpdate is not looked at when `error` is set.
struct FreshnessCase {
  const char* what;
  std::string size, date, time;
  bool needsUpdate;
  const char* error;  // the error's text when one is raised
};

TEST_F(FreshnessCheckTest, NeedsUpdateComparesStampThenLength) {
  const std::string folder = "C:\\Ombrix\\Tessaline\\t\\";
  WriteLocal(folder + "f.txt", "12345", Stamp(2023, 11, 5, 14, 30, 10));
  // The file is 5 bytes, stamped 14:30:10. A size of "x" raises nothing at 14:30:12 because the
  // stamps already differ, while "five" at 14:30:10 does raise, since equal stamps make the size
  // count. A row time of 14:30:11 can match no file, as stamps hold even seconds only.
  const FreshnessCase cases[] = {
      {"same stamp and length", "5", "2023-11-05", "14:30:10", false, nullptr},
      {"12-hour time after", "5", "2023-11-05", "2:30:10 PM", false, nullptr},
      {"12-hour time before, small letters", "5", "2023-11-05", "pm 2:30:10", false, nullptr},
      {"blanks around the parts", "5", " 2023 -11- 05", " 14 : 30 : 10 ", false, nullptr},
      {"equal stamp, other length", "6", "2023-11-05", "14:30:10", true, nullptr},
      {"other time, size not read", "x", "2023-11-05", "14:30:12", true, nullptr},
      {"other date", "5", "2023-11-06", "14:30:10", true, nullptr},
      {"odd second never equals a stamp", "5", "2023-11-05", "14:30:11", true, nullptr},
      {"milliseconds make it differ", "5", "2023-11-05", "14:30:10.001", true, nullptr},
      {"unreadable date", "5", "2023/11/05", "14:30:10", false, "'2023/11/05' is not a valid date"},
      {"unreadable time", "5", "2023-11-05", "14.30.10", false, "'14.30.10' is not a valid time"},
      {"both unreadable: the date is read first", "5", "2023/11/05", "14.30.10", false,
       "'2023/11/05' is not a valid date"},
      {"unreadable size", "five", "2023-11-05", "14:30:10", false,
       "'five' is not a valid integer value"},
      // two spaces after the name: the date field holds the size
      {"fields shifted", "", "5", "2023-11-05 14:30:10", false, "'5' is not a valid date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error == nullptr) {
      EXPECT_EQ(freshness().NeedsUpdate(folder, "f.txt", c.size, c.date, c.time), c.needsUpdate);
    } else {
      try {
        freshness().NeedsUpdate(folder, "f.txt", c.size, c.date, c.time);
        // Reached only if the call returned. An exception of another type is not caught here and
        // fails the test too.
        ADD_FAILURE() << "no error";
      } catch (const update::ConvertError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST_F(FreshnessCheckTest, NeedsUpdateReadsNoFieldOfAMissingFile) {
  // Writing a file inside it is what makes "folder" exist as a directory, which must count as
  // missing when asked for as a file.
  WriteLocal("C:\\Ombrix\\Tessaline\\t\\folder\\inner.txt", "x");
  WriteLocal("C:\\Ombrix\\Tessaline\\t\\old.txt", "x");
  // Before 1980 the stamp cannot hold the time: such a file counts as missing.
  struct utimbuf old {};
  // 315532800 is the start of 1980 in UTC. Going back 400 days lands in November 1978, so the time
  // is before 1980 in any time zone.
  old.actime = old.modtime = 315532800 - 86400 * 400;
  ASSERT_EQ(::utime(Host("C:\\Ombrix\\Tessaline\\t\\old.txt").c_str(), &old), 0);
  for (const char* name : {"missing.txt", "folder", "old.txt"}) {
    SCOPED_TRACE(name);
    // A "?" converts to no size, date or time, so reading any of the fields would raise instead of
    // returning true.
    EXPECT_TRUE(freshness().NeedsUpdate("C:\\Ombrix\\Tessaline\\t\\", name, "?", "?", "?"));
  }
}

TEST_F(FreshnessCheckTest, NeedsUpdateTakesABareNameInTheCurrentFolder) {
  WriteLocal("C:\\Work\\here.txt", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  // The time has no leading zero, yet equals the stamp's 03:04:06.
  EXPECT_FALSE(freshness().NeedsUpdate("", "here.txt", "3", "2023-01-02", "3:04:06"));
}

TEST_F(FreshnessCheckTest, NeedsUpdateRaisesForAFileItCannotOpenForWriting) {
  WriteLocal("C:\\Ombrix\\Tessaline\\ro.txt", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  ASSERT_TRUE(fs.SetReadOnly("C:\\Ombrix\\Tessaline\\ro.txt", true));
  try {
    // The fields are unreadable on purpose: the access error must come before any of them is
    // converted, or a ConvertError would escape the catch below.
    freshness().NeedsUpdate("C:\\Ombrix\\Tessaline\\", "ro.txt", "?", "?", "?");
    ADD_FAILURE() << "no error";
  } catch (const fsutil::InOutError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
}

// With release keys: a current file is hashed against its row's digest once, then
// trusted while path, size, stamp and digest stay.
TEST_F(FreshnessCheckTest, ACurrentFileIsCheckedAgainstItsDigestOnceThenTrustedByStamp) {
  const std::string folder = "C:\\Ombrix\\Tessaline\\";
  const std::uint32_t stamp = Stamp(2023, 11, 5, 14, 30, 10);
  WriteLocal(folder + "f.txt", "12345", stamp);
  AsciiLocale locale;
  FixedClock clock;
  const platform::OpenSslReleaseSignature sha256({});
  update::RunLog log(fs, clock, update::kRunLog);
  update::ReleaseState state(0);
  update::DigestCheck digests(fs, sha256, state, log);
  update::FreshnessCheck check(fs, locale);
  // The check is given a pointer, so `digests` has to outlive it; being declared earlier, it is
  // destroyed later.
  check.CheckDigestsWith(&digests);

  const auto digestOf = [](const std::string& bytes) {
    return update::ParseSha256Hex(TestSigner::Sha256Hex(bytes)).value();
  };
  // Each step starts from what the ones before it left. The second reading of the right digest
  // costs no hashing only because the step before recorded it, and the edited file is trusted
  // because the mismatch in between did not remove that record.
  const struct {
    const char* what;
    std::function<void()> before;
    std::optional<std::string> rowHolds;  // the bytes whose digest the row names
    std::string time;
    bool needsUpdate;
    std::size_t hashed;  // files read to hash them
  } steps[] = {
      {"a row without a digest", nullptr, std::nullopt, "14:30:10", false, 0},
      {"a digest of other bytes", nullptr, "54321", "14:30:10", true, 1},
      {"the file's digest, the first time", nullptr, "12345", "14:30:10", false, 1},
      {"the file's digest again", nullptr, "12345", "14:30:10", false, 0},
      {"another stamp: not hashed", nullptr, "12345", "14:30:12", true, 0},
      {"a digest of other bytes, after the check", nullptr, "54321", "14:30:10", true, 1},
      {"edited, its stamp put back: trusted by stamp",
       [&] { WriteLocal(folder + "f.txt", "54321", stamp); }, "12345", "14:30:10", false, 0},
      {"restamped as its row: hashed again",
       [&] { WriteLocal(folder + "f.txt", "12345", Stamp(2023, 11, 5, 14, 30, 12)); }, "12345",
       "14:30:12", false, 1},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.what);
    // A step given nullptr holds an empty function, which tests as false.
    if (c.before) c.before();
    // Cleared after the step's own preparation, so that only reads made by the check are counted.
    fs.blockReads.clear();
    const std::optional<platform::Sha256Digest> digest =
        c.rowHolds ? std::optional(digestOf(*c.rowHolds)) : std::nullopt;
    // The size is "5" throughout because both contents are five bytes long, which leaves stamp and
    // digest to decide.
    EXPECT_EQ(check.NeedsUpdate(folder, "f.txt", "5", "2023-11-05", c.time, digest), c.needsUpdate);
    EXPECT_EQ(fs.blockReads.size(), c.hashed);
  }
  // What was found is kept, by path in any case, at that size and stamp.
  EXPECT_TRUE(state.IsChecked("c:\\ombrix\\tessaline\\F.TXT",
                              {5, Stamp(2023, 11, 5, 14, 30, 12), digestOf("12345")}));
  // The last step's record, at 14:30:12, took the place of the earlier one: the path no longer
  // counts as checked at the old stamp.
  EXPECT_FALSE(state.IsChecked(folder + "f.txt", {5, stamp, digestOf("12345")}));
  EXPECT_TRUE(state.Changed());
}

}  // namespace
}  // namespace tolvane::testing
