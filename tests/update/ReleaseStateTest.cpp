// The kept release state: its file format, where a run starts from (fresh, the old
// serial file, the state file, or nothing when that cannot be read), which lists
// it refuses, and a save that never leaves half a state behind.

#include "update/ReleaseState.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/update/RunFixture.h"

namespace tolvane::testing {
namespace {

using update::CheckedFile;
using update::ReleaseState;

// Repeats one byte through the whole digest, so its hex form is easy to write down: Digest(0xAA)
// comes out as 64 times "a", which is kHexAA.
platform::Sha256Digest Digest(std::uint8_t fill) {
  platform::Sha256Digest digest{};
  digest.fill(fill);
  return digest;
}

const std::string kHexAA(64, 'a');
const std::string kHexBB(64, 'b');

// Writes fail once this many bytes have gone out, or the final replace fails.
class FailingFileSystem : public platform::PosixFileSystem {
 public:
  using PosixFileSystem::PosixFileSystem;

  // The real file is created first, so even a budget of 0 leaves a file on the disk for the save
  // to clear away. Each file gets the full budget anew, fixed when it is opened.
  std::unique_ptr<platform::WritableFile> CreateOrTruncate(const std::string& path) override {
    auto file = PosixFileSystem::CreateOrTruncate(path);
    if (!writeFailsAfter) return file;
    return std::make_unique<FailingFile>(std::move(file), *writeFailsAfter);
  }
  std::uint32_t ReplaceFile(const std::string& from, const std::string& to) override {
    if (replaceFailsWith != 0) return replaceFailsWith;
    return PosixFileSystem::ReplaceFile(from, to);
  }

  // Empty means no limit, whereas 0 lets not a single byte through.
  std::optional<std::size_t> writeFailsAfter;
  std::uint32_t replaceFailsWith = 0;

 private:
  class FailingFile : public platform::WritableFile {
   public:
    FailingFile(std::unique_ptr<platform::WritableFile> inner, std::size_t budget)
        : inner_(std::move(inner)), budget_(budget) {}
    // Passes on what still fits before it throws, so a torn file is left: with 20 left and 30 to
    // write, 20 go out. A write that exactly uses up the budget succeeds, and the next one that is
    // not empty throws.
    void Write(const char* data, std::size_t size) override {
      const std::size_t part = std::min(size, budget_);
      inner_->Write(data, part);
      budget_ -= part;
      if (part < size) throw platform::IoFailure(112);  // the disk is full
    }
    void Flush() override { inner_->Flush(); }
    void Close() override { inner_->Close(); }

   private:
    std::unique_ptr<platform::WritableFile> inner_;
    std::size_t budget_;
  };
};

class ReleaseStateTest : public DiskFixture {
 protected:
  // Shares root and working folder with fs, so what one object writes the other reads. The base
  // class is built first, which makes root usable here.
  ReleaseStateTest() : failing(root.path() + "/disk", "C:\\Work") {}
  FailingFileSystem failing;  // the fixture's disk, with faults on demand
};

// The rows come out in path order, DATA before HALVENOR, although they were recorded the other way
// round. Paths appear in their comparable upper-case form, and the stamp is padded to eight hex
// digits.
TEST_F(ReleaseStateTest, TheFileHoldsTheSerialTheListDigestAndTheCheckedFiles) {
  ReleaseState state(3);
  state.Accept(7, Digest(0xAA));
  state.RecordChecked("C:\\Ombrix\\Tessaline\\Halvenor.exe", {1234, 0x57654E2Bu, Digest(0xBB)});
  state.RecordChecked("c:\\ombrix\\tessaline\\data\\table.dat", {0, 0x00210000u, Digest(0xAA)});
  const std::string lines[] = {
      "Tolvane release state 1",
      "serial 7 " + kHexAA,
      "checked 0 00210000 " + kHexAA + " C:\\OMBRIX\\TESSALINE\\DATA\\TABLE.DAT",
      "checked 1234 57654e2b " + kHexBB + " C:\\OMBRIX\\TESSALINE\\HALVENOR.EXE",
  };
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  const std::string text = state.Text();
  EXPECT_EQ(text, expected);
  const std::optional<ReleaseState> read = ReleaseState::Parse(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Text(), text);
  EXPECT_EQ(ReleaseState(9).Text(), "Tolvane release state 1\r\nserial 9 -\r\n");
  EXPECT_EQ(ReleaseState::Parse("Tolvane release state 1\r\nserial 9 -\r\n")->Serial(), 9u);
}

// The numeric limits are tried one past the end: 18446744073709551616 is 2^64, too large for the
// unsigned serial, and 9223372036854775808 is 2^63, so a file size has to fit a signed 64-bit
// number. A doubled or trailing blank spoils a line too.
TEST_F(ReleaseStateTest, AnythingOutOfTheFormatIsNoState) {
  const std::string head = "Tolvane release state 1\r\n";
  const std::string serial = "serial 7 " + kHexAA + "\r\n";
  const std::string row = "checked 5 00210000 " + kHexBB + " C:\\A";
  for (const std::string& text : {
           std::string(),
           head,
           "Tolvane release state 2\r\n" + serial,
           head + serial.substr(0, serial.size() - 2),  // no line end
           head + "serial 7 " + kHexAA + "\n",
           head + "serial 7\r\n",
           head + "serial  7 " + kHexAA + "\r\n",
           head + "serial -7 " + kHexAA + "\r\n",
           head + "serial 7 " + kHexAA.substr(1) + "\r\n",
           head + "serial 7 " + kHexAA + " \r\n",
           head + "serial 18446744073709551616 -\r\n",
           serial + head,
           head + serial + serial,
           head + serial + row,  // no line end
           head + serial + "checked 5 0021000 " + kHexBB + " C:\\A\r\n",
           head + serial + "checked 5 0021000G " + kHexBB + " C:\\A\r\n",
           head + serial + "checked 5 00210000 " + kHexBB + " \r\n",
           head + serial + "checked 5 00210000 " + kHexBB + "\r\n",
           head + serial + "checked 9223372036854775808 00210000 " + kHexBB + " C:\\A\r\n",
           head + serial + "checked x 00210000 " + kHexBB + " C:\\A\r\n",
           head + serial + row + "\r\n\r\n",
       }) {
    EXPECT_FALSE(ReleaseState::Parse(text)) << text;
  }
  // The same pieces put together properly do parse, so the texts above do not fail by a faulty
  // head, serial or row.
  EXPECT_TRUE(ReleaseState::Parse(head + serial + row + "\r\n"));
}

// The serial is the larger of the kept one and the minimum: 12 against 5 gives 12, 3 against 5
// gives 5. When the minimum wins over the state file, 9 against 7, the digest is dropped, as it
// belongs to the list with serial 7, yet the source stays kStateFile. A state file that does not
// parse gives no state at all.
TEST_F(ReleaseStateTest, ARunStartsFromTheStateFileTheOldSerialFileOrTheMinimum) {
  const std::string kept = "Tolvane release state 1\r\nserial 7 " + kHexAA + "\r\n";
  const struct {
    const char* what;
    std::optional<std::string> stateFile;
    std::optional<std::string> oldSerialFile;
    std::uint64_t minimum;
    std::optional<std::uint64_t> serial;  // nothing: the state cannot be read
    bool withDigest;
    ReleaseState::Source source;
  } cases[] = {
      {"a fresh installation", std::nullopt, std::nullopt, 0, 0, false,
       ReleaseState::Source::kFresh},
      {"a fresh installation of a build with a minimum", std::nullopt, std::nullopt, 5, 5, false,
       ReleaseState::Source::kFresh},
      {"the old serial file", std::nullopt, "12", 5, 12, false, ReleaseState::Source::kOldSerial},
      {"the old serial file below the minimum", std::nullopt, "3", 5, 5, false,
       ReleaseState::Source::kOldSerial},
      {"an old serial file that holds no serial", std::nullopt, "", 5, 5, false,
       ReleaseState::Source::kFresh},
      {"the state file, the old one ignored", kept, "12", 5, 7, true,
       ReleaseState::Source::kStateFile},
      {"the state file below the minimum", kept, std::nullopt, 9, 9, false,
       ReleaseState::Source::kStateFile},
      {"an empty state file", "", "12", 0, std::nullopt, false, ReleaseState::Source::kFresh},
      {"a damaged state file", kept.substr(0, 30), std::nullopt, 0, std::nullopt, false,
       ReleaseState::Source::kFresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one disk, and a state file left by an earlier row would win over the old
    // serial file of the next.
    fs.DeleteFile(update::kReleaseStateFile);
    fs.DeleteFile(update::kOldSerialFile);
    if (c.stateFile) WriteLocal(update::kReleaseStateFile, *c.stateFile);
    if (c.oldSerialFile) WriteLocal(update::kOldSerialFile, *c.oldSerialFile);
    const std::optional<ReleaseState> state = ReleaseState::Load(fs, c.minimum);
    ASSERT_EQ(state.has_value(), c.serial.has_value());
    // Rows without a serial end here, so the source given in them is never compared.
    if (!state) continue;
    EXPECT_EQ(state->Serial(), *c.serial);
    EXPECT_EQ(state->ListDigest().has_value(), c.withDigest);
    EXPECT_EQ(state->source(), c.source);
    EXPECT_FALSE(state->Changed());
  }
  // A state file that is there but cannot be read is no fresh start either.
  fs.DeleteFile(update::kReleaseStateFile);
  // A folder under the file's name exists but cannot be read as a file. Its parent is there
  // already, made by WriteLocal in the rows above.
  ASSERT_EQ(fs.CreateFolder(update::kReleaseStateFile), 0u);
  EXPECT_FALSE(ReleaseState::Load(fs, 0));
}

// Against the kept serial 7, a lower serial is refused even with the kept digest, an equal one
// passes only with that digest, and a higher one passes with a different digest.
TEST_F(ReleaseStateTest, OnlyANewerSerialOrTheSameListAgainMayRun) {
  ReleaseState kept(0);
  kept.Accept(7, Digest(0xAA));
  const struct {
    std::uint64_t serial;
    std::uint8_t digest;
    bool refused;
  } cases[] = {{6, 0xAA, true}, {7, 0xBB, true}, {7, 0xAA, false}, {8, 0xBB, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(kept.Refusal(c.serial, Digest(c.digest)).has_value(), c.refused)
        << c.serial << " " << int{c.digest};
  }
  // A kept serial without a digest (a fresh start) takes any list under it.
  EXPECT_FALSE(ReleaseState(7).Refusal(7, Digest(0xBB)));
  EXPECT_TRUE(ReleaseState(7).Refusal(6, Digest(0xBB)));

  ReleaseState state(7);
  // The serial stays 7, but the state gains a digest, and that alone counts as a change.
  state.Accept(7, Digest(0xAA));
  EXPECT_TRUE(state.Changed());
  ASSERT_TRUE(state.Save(fs));
  EXPECT_FALSE(state.Changed());
  state.Accept(7, Digest(0xAA));  // a re-run changes nothing
  EXPECT_FALSE(state.Changed());
}

TEST_F(ReleaseStateTest, AFileIsTrustedOnlyAtThePathSizeStampAndDigestItWasCheckedAt) {
  ReleaseState state(0);
  const CheckedFile file{10, 0x57654E2Bu, Digest(0xAA)};
  // The path is matched without regard to letter case, so "c:\p\A.DLL" finds this record. Each
  // refused check below differs from it in one point only.
  state.RecordChecked("C:\\P\\a.dll", file);
  EXPECT_TRUE(state.Changed());
  EXPECT_TRUE(state.IsChecked("c:\\p\\A.DLL", file));
  EXPECT_FALSE(state.IsChecked("C:\\P\\b.dll", file));
  EXPECT_FALSE(state.IsChecked("C:\\P\\a.dll", {11, file.stamp, file.digest}));
  EXPECT_FALSE(state.IsChecked("C:\\P\\a.dll", {file.size, file.stamp + 1, file.digest}));
  EXPECT_FALSE(state.IsChecked("C:\\P\\a.dll", {file.size, file.stamp, Digest(0xBB)}));
  ASSERT_TRUE(state.Save(fs));
  // The same values under another spelling of the path are no change. The save has to come first,
  // as it clears the mark left by the first record.
  state.RecordChecked("C:\\P\\A.dll", file);
  EXPECT_FALSE(state.Changed());
  // A second record for a path replaces the first, so the old digest no longer passes.
  state.RecordChecked("C:\\P\\a.dll", {file.size, file.stamp, Digest(0xBB)});
  EXPECT_TRUE(state.Changed());
  EXPECT_FALSE(state.IsChecked("C:\\P\\a.dll", file));
}

TEST_F(ReleaseStateTest, AFailedSaveLeavesTheKeptStateWhole) {
  ReleaseState before(0);
  before.Accept(7, Digest(0xAA));
  ASSERT_TRUE(before.Save(fs));
  const std::optional<std::string> keptText = ReadLocal(update::kReleaseStateFile);
  ASSERT_EQ(keptText, before.Text());

  // The budget of 20 bytes ends inside the first line, which takes 25 with its line end, so the
  // new file is torn there. In the last row the bytes all go out and only the replace fails.
  const struct {
    const char* what;
    std::optional<std::size_t> writeFailsAfter;
    std::uint32_t replaceFailsWith;
  } cases[] = {
      {"the disk fills mid-write", 20, 0},
      {"nothing can be written", 0, 0},
      {"the new state cannot be put in place", std::nullopt, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    failing.writeFailsAfter = c.writeFailsAfter;
    failing.replaceFailsWith = c.replaceFailsWith;
    // Loading works because only creating and replacing are faulty. Each row relies on the one
    // before having left the kept file readable.
    ReleaseState after = *ReleaseState::Load(failing, 0);
    after.Accept(8, Digest(0xBB));
    EXPECT_FALSE(after.Save(failing));
    EXPECT_TRUE(after.Changed());
    EXPECT_EQ(ReadLocal(update::kReleaseStateFile), keptText);
    EXPECT_FALSE(LocalExists(update::kReleaseStateNext));
  }
  // The folder is made when missing.
  failing.writeFailsAfter.reset();
  // The last row leaves its replace fault set, and this save would fail by it.
  failing.replaceFailsWith = 0;
  std::filesystem::remove_all(Host(update::kReleaseStateFolder));
  EXPECT_TRUE(ReleaseState(4).Save(failing));
  // Read through the other object with a minimum of 0, so the 4 can only come from the file just
  // saved.
  EXPECT_EQ(ReleaseState::Load(fs, 0)->Serial(), 4u);
}

}  // namespace
}  // namespace tolvane::testing
