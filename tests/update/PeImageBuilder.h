#pragma once
// Builds small Windows program images for the tests: a PE32 or PE32+ file with a
// code section and a resource section holding one version resource, and the
// version resource's block tree itself, with the offsets of every structure so that
// a test can break exactly one of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

// One block of a version resource: header, UTF-16 key, value, children, each part
// padded to 32 bits.
struct VersionBlock {
  std::u16string key;
  std::string value;  // the value's bytes as stored
  std::uint16_t valueLength = 0;
  std::uint16_t type = 1;
  std::vector<VersionBlock> children;
  // Stored in place of the block's true length when set.
  std::optional<std::uint16_t> lengthField;
  // A length that covers the padding after the block too, as some producers write.
  bool lengthCoversPadding = false;
  // The key stored without its terminating zero (the block then ends at the key).
  bool keyTerminated = true;
};

// A String block: the text and its zero, the value length in 16-bit units.
VersionBlock StringBlock(const std::u16string& key, const std::u16string& text);
// A block that only groups children (StringFileInfo, a StringTable, VarFileInfo).
VersionBlock GroupBlock(const std::u16string& key, std::vector<VersionBlock> children);
// VS_VERSIONINFO with a VS_FIXEDFILEINFO naming `numbers` when set.
VersionBlock VersionInfoBlock(const std::optional<std::vector<std::uint16_t>>& numbers,
                              std::vector<VersionBlock> children);
// The version resource a resource compiler writes for a program: fixed part
// 1.3.0.0, one string table (040904B0) with the usual strings and "ProductVersion"
// set to `productVersion`, and the translation table.
VersionBlock ProgramVersionBlock(const std::u16string& productVersion);

std::string Encode(const VersionBlock& block);

struct PeImageOptions {
  bool pe32Plus = false;
  // The RT_VERSION resource's bytes.
  std::string versionResource = Encode(ProgramVersionBlock(u"1.3"));
  // The resource type the one resource is filed under.
  std::uint32_t resourceType = 16;
  // Bytes of code before the resources: enough by default that a section table
  // of 97 entries still lies inside the file.
  std::size_t codeSize = 0x1000;
  // Bytes between the data entry and the version resource.
  std::uint32_t dataPadding = 0;
};

// The image, and where each structure starts in it (file offsets).
struct PeImage {
  std::string bytes;
  std::size_t peHeader = 0;  // "PE\0\0"
  std::size_t optionalHeader = 0;
  std::size_t resourceDirectory = 0;  // the data directory's RVA, then its size
  std::size_t sectionTable = 0;       // .text, then .rsrc
  std::size_t resourceSection = 0;    // the type table: the root of the tree
  std::uint32_t resourceRva = 0;
  std::size_t nameTable = 0;
  std::size_t languageTable = 0;
  std::size_t dataEntry = 0;
  std::size_t versionResource = 0;
};

PeImage BuildPeImage(const PeImageOptions& options = {});

void PutU16(std::string& bytes, std::size_t at, std::uint16_t value);
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value);
std::uint32_t GetU32(const std::string& bytes, std::size_t at);

}  // namespace tolvane::testing
