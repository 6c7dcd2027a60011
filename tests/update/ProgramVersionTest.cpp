// Reading a downloaded program's version from its version resource: what real
// images say, and every way a hostile or broken file must read as no version
// without a read outside the file.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/update/PeImageBuilder.h"
#include "update/ProgramVersion.h"

namespace tolvane::update {
namespace {

using testing::BuildPeImage;
using testing::Encode;
using testing::GetU32;
using testing::GroupBlock;
using testing::PeImage;
using testing::PeImageOptions;
using testing::ProgramVersionBlock;
using testing::PutU16;
using testing::PutU32;
using testing::StringBlock;
using testing::VersionBlock;
using testing::VersionInfoBlock;

// Builds an intact image in the chosen format, without data padding and with the default code
// size, around the given version tree.
PeImage Image(bool pe32Plus, const VersionBlock& version = ProgramVersionBlock(u"1.3")) {
  PeImageOptions options;
  options.pe32Plus = pe32Plus;
  options.versionResource = Encode(version);
  return BuildPeImage(options);
}

VersionBlock Translations() {
  VersionBlock translation;
  translation.key = u"Translation";
  translation.type = 0;
  // The bytes are 0x0409 and 0x04B0, low byte first, the same pair that names the string table
  // 040904B0.
  translation.value = std::string("\x09\x04\xB0\x04", 4);
  translation.valueLength = 4;
  return GroupBlock(u"VarFileInfo", {translation});
}

// Wraps the strings in a complete tree with a valid fixed part and a translation table, so a
// refusal in a test can be traced to the strings themselves.
VersionBlock WithStrings(std::vector<VersionBlock> strings) {
  return VersionInfoBlock(
      std::vector<std::uint16_t>{1, 3, 0, 0},
      {GroupBlock(u"StringFileInfo", {GroupBlock(u"040904B0", std::move(strings))}),
       Translations()});
}

// Two forms of the version come back: the text, and the four numbers of the fixed part. The
// shorter ReadProgramVersion gives the text alone.
TEST(ProgramVersion, ReadsTheProductVersionOfBothFormats) {
  for (const bool pe32Plus : {false, true}) {
    SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
    const PeImage image = Image(pe32Plus);
    const std::optional<ProgramVersionInfo> info = ReadProgramVersionInfo(image.bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->productVersion, "1.3");
    const std::array<std::uint16_t, 4> fixed{1, 3, 0, 0};
    EXPECT_EQ(info->fixedProductVersion, fixed);
    EXPECT_EQ(ReadProgramVersion(image.bytes), "1.3");
  }
}

// Block trees as resource compilers write them, padding and all.
TEST(ProgramVersion, ReadsTheVersionWhereverTheTreeHoldsIt) {
  // The key part takes 36 bytes and "1.23" with its zero 10, so the true length is 46; with the
  // padding included, the block stores 48.
  VersionBlock coversPadding = StringBlock(u"ProductVersion", u"1.23");
  coversPadding.lengthCoversPadding = true;
  VersionBlock lengthInBytes = StringBlock(u"ProductVersion", u"1.3");
  // "1.3" and its zero are 4 units, stored here as 8. Read as units, 8 would mean 16 bytes from
  // offset 36, beyond the end of the 44-byte block, and the version must still be read.
  lengthInBytes.valueLength = 8;
  VersionBlock noTerminator = StringBlock(u"ProductVersion", u"1.3");
  // Six bytes are the three characters without the zero, and the length is lowered to match, so
  // the text has to end where the value does.
  noTerminator.value.resize(6);
  noTerminator.valueLength = 3;

  // The cases also fix how keys are matched: "ProductVersio", one letter short, is passed over,
  // and FileVersion does not stand in for ProductVersion. With several string tables, one that
  // lacks the key is skipped, and the first that has it wins over a later 6. The Greek letter
  // becomes two bytes of UTF-8 and the surrogate pair four.
  const struct {
    const char* name;
    VersionBlock version;
    std::string expected;
  } cases[] = {
      {"the text a build writes", ProgramVersionBlock(u"2.0.11"), "2.0.11"},
      {"UTF-16 made UTF-8", ProgramVersionBlock(u"1.3 \u03B2 \U0001F600"),
       "1.3 \xCE\xB2 \xF0\x9F\x98\x80"},
      {"the product version, not the file version",
       WithStrings({StringBlock(u"FileVersion", u"9.9"), StringBlock(u"ProductVersion", u"1.3"),
                    StringBlock(u"ProductVersio", u"8.8")}),
       "1.3"},
      // Keys and values of odd and even lengths, so some blocks need padding after
      // them and some do not.
      {"odd and even lengths",
       WithStrings({StringBlock(u"A", u"x"), StringBlock(u"Bb", u"yy"), StringBlock(u"Ccc", u""),
                    StringBlock(u"ProductVersion", u"1.23")}),
       "1.23"},
      {"a length that covers the padding after it",
       WithStrings({coversPadding, StringBlock(u"Z", u"z")}), "1.23"},
      {"a value length counted in bytes", WithStrings({lengthInBytes}), "1.3"},
      {"a value without its terminating zero", WithStrings({noTerminator}), "1.3"},
      {"the first string table that has one",
       VersionInfoBlock(
           std::nullopt,
           {Translations(),
            GroupBlock(u"StringFileInfo",
                       {GroupBlock(u"041D04B0", {StringBlock(u"FileVersion", u"7")}),
                        GroupBlock(u"040904B0", {StringBlock(u"ProductVersion", u"1.3")}),
                        GroupBlock(u"040704B0", {StringBlock(u"ProductVersion", u"6")})})}),
       "1.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadProgramVersion(Image(false, c.version).bytes), c.expected);
  }
}

// A missing fixed part is not an error: the text is still returned and the four numbers are left
// unset. A fixed part that is present but malformed is refused in a later test.
TEST(ProgramVersion, NoFixedPartLeavesOnlyTheText) {
  const PeImage image = Image(
      true, VersionInfoBlock(
                std::nullopt,
                {GroupBlock(u"StringFileInfo",
                            {GroupBlock(u"040904B0", {StringBlock(u"ProductVersion", u"1.3")})})}));
  const std::optional<ProgramVersionInfo> info = ReadProgramVersionInfo(image.bytes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->productVersion, "1.3");
  EXPECT_FALSE(info->fixedProductVersion);
}

// One field of the image broken at a time, in both formats.
TEST(ProgramVersion, RefusesBrokenImages) {
  using Break = std::function<void(PeImage&)>;
  // Field 0 of the resource directory is its address in the image and field 4 its size. These
  // helpers capture by value, because the returned function runs long after their arguments are
  // gone.
  const auto resourceField = [](std::size_t field, std::uint32_t value) -> Break {
    return [=](PeImage& i) { PutU32(i.bytes, i.resourceDirectory + field, value); };
  };
  // Offset 20 is the target of a table's first entry: 16 bytes of table header, then the 4-byte
  // id. The table is chosen by a pointer to member, since its offset is known only once an image
  // has been built.
  const auto entryTarget = [](std::size_t PeImage::*table, std::uint32_t target) -> Break {
    return [=](PeImage& i) { PutU32(i.bytes, i.*table + 20, target); };
  };
  // Field 0 of the data entry is the address of the version data and field 4 its size. The new
  // value comes from a function of the image because some cases need the true size first, to go a
  // few bytes over or under it.
  const auto dataField = [](std::size_t field, std::function<std::uint32_t(const PeImage&)> value) {
    return Break([=](PeImage& i) { PutU32(i.bytes, i.dataEntry + field, value(i)); });
  };
  const auto dataSize = [](const PeImage& i) { return GetU32(i.bytes, i.dataEntry + 4); };
  // The second 40-byte section header belongs to .rsrc. In it, offset 8 is the size in memory, 16
  // the size in the file and 20 the file offset.
  const auto rsrcHeader = [](const PeImage& i) { return i.sectionTable + 40; };
  // The bit that marks an entry's target as another table. Cases that set it where data belongs,
  // or leave it out where a table belongs, must be refused, as must tables that point back to
  // themselves or to the root.
  constexpr std::uint32_t kSub = 0x80000000;

  const struct {
    const char* name;
    Break breakIt;
  } cases[] = {
      {"no MZ", [](PeImage& i) { i.bytes[1] = 'X'; }},
      {"PE header past the end",
       [](PeImage& i) { PutU32(i.bytes, 0x3C, static_cast<std::uint32_t>(i.bytes.size())); }},
      {"PE header cut by the end",
       [](PeImage& i) { PutU32(i.bytes, 0x3C, static_cast<std::uint32_t>(i.bytes.size() - 20)); }},
      {"PE header offset at 4 GiB", [](PeImage& i) { PutU32(i.bytes, 0x3C, 0xFFFFFFF0); }},
      {"no PE signature", [](PeImage& i) { i.bytes[i.peHeader + 2] = 'x'; }},
      {"unknown optional header", [](PeImage& i) { PutU16(i.bytes, i.optionalHeader, 0x107); }},
      {"optional header without the resource table",
       [](PeImage& i) {
         // Ends the optional header 4 bytes into the resource directory's 8-byte entry: 96 + 16 +
         // 4 = 116 bytes for PE32 and 132 for PE32+. The address is then inside the header and the
         // size outside it.
         PutU16(i.bytes, i.peHeader + 20,
                static_cast<std::uint16_t>(i.resourceDirectory - i.optionalHeader + 4));
       }},
      {"optional header of no bytes", [](PeImage& i) { PutU16(i.bytes, i.peHeader + 20, 0); }},
      {"two data directories only",
       [](PeImage& i) { PutU32(i.bytes, i.resourceDirectory - 20, 2); }},
      {"no resource table",
       [](PeImage& i) {
         PutU32(i.bytes, i.resourceDirectory, 0);
         PutU32(i.bytes, i.resourceDirectory + 4, 0);
       }},
      {"resource table of no bytes", resourceField(4, 0)},
      {"no sections", [](PeImage& i) { PutU16(i.bytes, i.peHeader + 6, 0); }},
      {"97 sections", [](PeImage& i) { PutU16(i.bytes, i.peHeader + 6, 97); }},
      {"section table past the end", [](PeImage& i) { PutU16(i.bytes, i.peHeader + 20, 0xFFF0); }},
      {"resource table outside every section", resourceField(0, 0x9000)},
      {"resource table at 4 GiB", resourceField(0, 0xFFFFFFF8)},
      {"resource section's data past the end",
       [&](PeImage& i) {
         // The section's data now starts exactly at the end of the file, so no byte of it can be
         // read.
         PutU32(i.bytes, rsrcHeader(i) + 20, static_cast<std::uint32_t>(i.bytes.size()));
       }},
      {"resource section shorter than its tree",
       [&](PeImage& i) { PutU32(i.bytes, rsrcHeader(i) + 16, 40); }},
      {"resource section's virtual size shorter than its tree",
       [&](PeImage& i) { PutU32(i.bytes, rsrcHeader(i) + 8, 40); }},
      {"no version type", [](PeImage& i) { PutU32(i.bytes, i.resourceSection + 16, 3); }},
      {"the version type filed as a name",
       [](PeImage& i) {
         // The table keeps its one entry, but its header now counts it as named instead of
         // numbered, so a search for the numbered type 16 must not find it.
         PutU16(i.bytes, i.resourceSection + 12, 1);
         PutU16(i.bytes, i.resourceSection + 14, 0);
       }},
      {"numbered entries beyond the tree",
       [](PeImage& i) { PutU16(i.bytes, i.resourceSection + 12, 100); }},
      {"65535 numbered types", [](PeImage& i) { PutU16(i.bytes, i.resourceSection + 14, 65535); }},
      {"a name table of no entries", [](PeImage& i) { PutU16(i.bytes, i.nameTable + 14, 0); }},
      {"the type table pointing at itself", entryTarget(&PeImage::resourceSection, kSub | 0)},
      {"the type entry naming data", entryTarget(&PeImage::resourceSection, 72)},
      {"the name table pointing at the root", entryTarget(&PeImage::nameTable, kSub | 0)},
      {"the name table pointing at itself", entryTarget(&PeImage::nameTable, kSub | 24)},
      {"the language entry a table", entryTarget(&PeImage::languageTable, kSub | 48)},
      {"a table beyond the tree", entryTarget(&PeImage::nameTable, kSub | 0x7FFFFFF0)},
      {"the data entry beyond the tree",
       [](PeImage& i) {
         // Leaves 8 of the data entry's 16 bytes inside the resource table's extent, so a check of
         // the entry's start alone would let it through.
         PutU32(i.bytes, i.languageTable + 20, GetU32(i.bytes, i.resourceDirectory + 4) - 8);
       }},
      {"data outside every section", dataField(0, [](const PeImage&) { return 0x7000u; })},
      {"data past its section", dataField(4, [=](const PeImage& i) { return dataSize(i) + 4; })},
      {"data of no bytes", dataField(4, [](const PeImage&) { return 0u; })},
      {"data over 64 KiB", dataField(4, [](const PeImage&) { return 0x10001u; })},
      {"data shorter than its block",
       dataField(4, [=](const PeImage& i) { return dataSize(i) - 2; })},
  };
  for (const bool pe32Plus : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(pe32Plus ? "PE32+: " : "PE32: ") + c.name);
      // The image is built anew for each case, because breakIt changes it in place and two breaks
      // together would not show which one was refused.
      PeImage image = Image(pe32Plus);
      c.breakIt(image);
      EXPECT_EQ(ReadProgramVersionInfo(image.bytes), std::nullopt);
    }
  }
}

// The blocks align to 32 bits of the image; data that starts between two boundaries
// would be read one way here and another by Windows.
TEST(ProgramVersion, TakesVersionDataOnlyOnA32BitBoundary) {
  // The version data starts at 88 plus the padding within a section that is itself aligned: 92 is
  // a multiple of 4 and is read, 90 is not and is refused.
  PeImageOptions options;
  options.dataPadding = 4;
  EXPECT_EQ(ReadProgramVersion(BuildPeImage(options).bytes), "1.3");
  options.dataPadding = 2;
  EXPECT_EQ(ReadProgramVersion(BuildPeImage(options).bytes), std::nullopt);
}

TEST(ProgramVersion, RefusesBrokenVersionResources) {
  // Puts an intact FileVersion before the product version, so the reader has to walk past one
  // sound string to reach the broken one.
  const auto withProduct = [](VersionBlock product) {
    return WithStrings({StringBlock(u"FileVersion", u"1.3"), std::move(product)});
  };
  // Takes the block by value and returns the changed copy, which lets a case alter one field
  // inside a nested initialiser.
  const auto patched = [](VersionBlock block, std::function<void(VersionBlock&)> change) {
    change(block);
    return block;
  };
  VersionBlock badSignature = ProgramVersionBlock(u"1.3");
  // Clears the lowest byte of the signature 0xFEEF04BD and leaves the size as it was.
  badSignature.value[0] = 0;
  VersionBlock shortFixed = ProgramVersionBlock(u"1.3");
  // Drops the last 4-byte field of 52 and lowers the stored length too, so the two agree and the
  // short size itself is the reason for refusal.
  shortFixed.value.resize(48);
  shortFixed.valueLength = 48;

  const struct {
    const char* name;
    VersionBlock version;
  } cases[] = {
      {"another root key",
       patched(ProgramVersionBlock(u"1.3"), [](VersionBlock& b) { b.key = u"VS_VERSION_INFX"; })},
      {"a root key without its zero", patched(VersionInfoBlock(std::nullopt, {}),
                                              [](VersionBlock& b) { b.keyTerminated = false; })},
      {"a root longer than the data",
       patched(ProgramVersionBlock(u"1.3"), [](VersionBlock& b) { b.lengthField = 0xFFFF; })},
      {"a root shorter than its header",
       patched(ProgramVersionBlock(u"1.3"), [](VersionBlock& b) { b.lengthField = 7; })},
      {"a fixed part with another signature", badSignature},
      {"a fixed part of 48 bytes", shortFixed},
      {"no string file info", VersionInfoBlock(std::nullopt, {Translations()})},
      {"no product version", WithStrings({StringBlock(u"FileVersion", u"1.3")})},
      {"an empty product version", withProduct(StringBlock(u"ProductVersion", u""))},
      {"a product version of no value",
       withProduct(patched(StringBlock(u"ProductVersion", u"1.3"),
                           [](VersionBlock& b) { b.valueLength = 0; }))},
      {"a high surrogate ending the value",
       withProduct(patched(StringBlock(u"ProductVersion", u"1.\xD800"),
                           [](VersionBlock& b) {
                             // Cuts off the terminating zero, so the high surrogate is the last
                             // unit of the value and its missing partner would lie beyond the end.
                             b.value.resize(6);
                             b.valueLength = 3;
                           }))},
      {"a high surrogate before a letter",
       withProduct(StringBlock(u"ProductVersion", u"1.\xD800x"))},
      {"lone low surrogates", withProduct(StringBlock(u"ProductVersion", u"1.\xDC01\xDC02"))},
      {"a string of length 0 before it",
       WithStrings({patched(StringBlock(u"FileVersion", u"1.3"),
                            [](VersionBlock& b) { b.lengthField = 0; }),
                    StringBlock(u"ProductVersion", u"1.3")})},
      {"a string longer than its table",
       WithStrings({patched(StringBlock(u"FileVersion", u"1.3"),
                            [](VersionBlock& b) { b.lengthField = 0x4000; }),
                    StringBlock(u"ProductVersion", u"1.3")})},
      {"a string whose key runs to its end", WithStrings({patched(StringBlock(u"FileVersio", u""),
                                                                  [](VersionBlock& b) {
                                                                    // Both steps are needed: an empty text still has a
                                                                    // value of two zero bytes, which would stand right
                                                                    // after the key and pass for its terminator. Without
                                                                    // them the block ends with the key, at 6 + 20 = 26
                                                                    // bytes.
                                                                    b.keyTerminated = false;
                                                                    b.value.clear();
                                                                  }),
                                                          StringBlock(u"ProductVersion", u"1.3")})},
      // A broken block refuses the whole tree, even with a version further on.
      {"a broken string in an earlier table",
       VersionInfoBlock(
           std::nullopt,
           {GroupBlock(
               u"StringFileInfo",
               {GroupBlock(u"041D04B0", {patched(StringBlock(u"FileVersion", u"1.3"),
                                                 [](VersionBlock& b) { b.lengthField = 0; })}),
                GroupBlock(u"040904B0", {StringBlock(u"ProductVersion", u"1.3")})})})},
      {"a broken table in an earlier string file info",
       VersionInfoBlock(
           std::nullopt,
           {GroupBlock(u"StringFileInfo",
                       {patched(GroupBlock(u"041D04B0", {}),
                                [](VersionBlock& b) { b.lengthField = 0x7FFF; })}),
            GroupBlock(u"StringFileInfo",
                       {GroupBlock(u"040904B0", {StringBlock(u"ProductVersion", u"1.3")})})})},
      {"a table longer than its string file info",
       VersionInfoBlock(
           std::nullopt,
           {GroupBlock(u"StringFileInfo",
                       {patched(GroupBlock(u"040904B0", {StringBlock(u"ProductVersion", u"1.3")}),
                                [](VersionBlock& b) { b.lengthField = 0x400; })})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One image format is enough here, since the builder places the same version bytes in both.
    // The check is on the whole result, so a refused tree must not yield its fixed numbers either.
    EXPECT_EQ(ReadProgramVersionInfo(Image(false, c.version).bytes), std::nullopt);
  }
}

TEST(ProgramVersion, RefusesEveryTruncation) {
  for (const bool pe32Plus : {false, true}) {
    SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
    const PeImage image = Image(pe32Plus);
    // The version resource is the file's last byte range.
    for (std::size_t size = 0; size < image.bytes.size(); ++size) {
      // As the version data ends the file, even a cut of one byte takes something from it. ASSERT
      // stops at the first failing size and does not report thousands of them; the view avoids
      // copying the image for each.
      ASSERT_EQ(ReadProgramVersion(std::string_view(image.bytes).substr(0, size)), std::nullopt)
          << size;
    }
    // The resource table's extent bounds every table and the data entry in it.
    for (std::uint32_t extent = 1; extent < image.versionResource - image.resourceSection;
         ++extent) {
      PeImage cut = image;
      // The extents run from 1 to 87, just short of the 88 bytes that the three tables and the
      // data entry occupy. Zero is covered among the broken images, and the file's bytes stay
      // complete, so the stated extent alone must cause the refusal.
      PutU32(cut.bytes, cut.resourceDirectory + 4, extent);
      ASSERT_EQ(ReadProgramVersion(cut.bytes), std::nullopt) << extent;
    }
    // So does the data entry's size the version resource.
    for (std::uint32_t size = 1; size < image.bytes.size() - image.versionResource; ++size) {
      PeImage cut = image;
      // Shortens the stated size while the data itself stays whole in the file. The loop stops one
      // below the true size, the first value that would be valid.
      PutU32(cut.bytes, cut.dataEntry + 4, size);
      ASSERT_EQ(ReadProgramVersion(cut.bytes), std::nullopt) << size;
    }
  }
}

// A reader over the file that records what it was asked for.
struct RecordingReader {
  // Held by reference, so the bytes must outlive the recorder. The reader returned below keeps a
  // pointer to this object, which must therefore stay in place while the reader is in use.
  const std::string& file;
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  std::optional<std::size_t> shortenReadOf;  // answer this read (0-based) one byte short

  FileRangeReader Reader() {
    return [this](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
      // Compared before the read is recorded, when the number of earlier reads equals this read's
      // 0-based index. An unset shortenReadOf equals no index, so nothing is shortened.
      const bool shorten = shortenReadOf == reads.size();
      reads.emplace_back(offset, size);
      // The first test guarantees that the subtraction in the second cannot wrap; adding offset
      // and size instead could overflow for a huge offset.
      if (offset > file.size() || size > file.size() - offset) return std::nullopt;
      return file.substr(static_cast<std::size_t>(offset), size - (shorten ? 1 : 0));
    };
  }
};

TEST(ProgramVersion, ReadsOnlyHeadersAndTheResourceOfALargeFile) {
  PeImageOptions options;
  options.pe32Plus = true;
  // 8 MiB of code lies between the headers and the resources. With the total held under 4096 bytes
  // below, a reader that loaded the file or ran through the code would fail.
  options.codeSize = 8 << 20;
  const PeImage image = BuildPeImage(options);
  RecordingReader recorder{image.bytes, {}, std::nullopt};
  EXPECT_EQ(ReadProgramVersion(recorder.Reader(), image.bytes.size()), "1.3");
  std::size_t total = 0;
  for (const auto& [offset, size] : recorder.reads) {
    EXPECT_LE(offset + size, image.bytes.size());
    EXPECT_LE(size, kMaxProgramVersionRead);
    total += size;
  }
  EXPECT_LT(total, 4096u);
}

TEST(ProgramVersion, AShortReadIsNoVersion) {
  const PeImage image = Image(false);
  // A first pass over the intact file counts the reads it takes. Each later pass repeats it with
  // one of them a byte short; the answers before that point are the same, so index i hits the same
  // read as in the first pass.
  RecordingReader counter{image.bytes, {}, std::nullopt};
  ASSERT_EQ(ReadProgramVersion(counter.Reader(), image.bytes.size()), "1.3");
  for (std::size_t i = 0; i < counter.reads.size(); ++i) {
    SCOPED_TRACE(i);
    RecordingReader recorder{image.bytes, {}, i};
    EXPECT_EQ(ReadProgramVersion(recorder.Reader(), image.bytes.size()), std::nullopt);
  }
  // A reader that cannot read at all.
  EXPECT_EQ(ReadProgramVersion([](std::uint64_t, std::size_t) { return std::nullopt; },
                               image.bytes.size()),
            std::nullopt);
}

}  // namespace
}  // namespace tolvane::update
