/*
 * Assembles Windows program images byte by byte, so that tests can read a version from a known
 * layout and damage it at known places. A tree of VersionBlock values is built first and turned
 * into bytes by Encode, which works from the root down and fills in each length once the block's
 * content is known. BuildPeImage then lays out headers, filler code and a resource section around
 * those bytes and notes the file offset of each structure. Numbers are written low byte first
 * whatever the host's byte order.
 */
#include "tests/update/PeImageBuilder.h"

#include <utility>

namespace tolvane::testing {
namespace {

// Rounds the size up to a multiple of 4, so 5 becomes 8 and 8 stays 8. The count runs from the
// start of this string, so nested blocks align only if they are appended at a multiple of 4.
void PadTo4(std::string& bytes) { bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0'); }

void AppendU16(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

void AppendU32(std::string& bytes, std::uint32_t value) {
  AppendU16(bytes, static_cast<std::uint16_t>(value));
  AppendU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// Code units are copied unchecked and no terminator is added, so a lone surrogate reaches the
// bytes as it stands; the tests of broken text rely on that.
std::string Utf16Le(const std::u16string& text) {
  std::string bytes;
  for (const char16_t unit : text) AppendU16(bytes, unit);
  return bytes;
}

std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// Overwrites in place and does not grow the string: both bytes at `at` must already exist.
void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  PutU16(bytes, at, static_cast<std::uint16_t>(value));
  PutU16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Takes the highest byte first. Without the cast to unsigned char, a byte of 0x80 or more would
  // be sign-extended where char is signed and would spoil the bits above it.
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The length counts the terminating zero and is in 16-bit units, not bytes: "1.3" has length 4 and
// 8 bytes of value. An empty text still has length 1.
VersionBlock StringBlock(const std::u16string& key, const std::u16string& text) {
  VersionBlock block;
  block.key = key;
  block.value = Utf16Le(text) + std::string(2, '\0');
  block.valueLength = static_cast<std::uint16_t>(text.size() + 1);
  return block;
}

VersionBlock GroupBlock(const std::u16string& key, std::vector<VersionBlock> children) {
  VersionBlock block;
  block.key = key;
  block.children = std::move(children);
  return block;
}

VersionBlock VersionInfoBlock(const std::optional<std::vector<std::uint16_t>>& numbers,
                              std::vector<VersionBlock> children) {
  VersionBlock block = GroupBlock(u"VS_VERSION_INFO", std::move(children));
  block.type = 0;
  if (numbers) {
    // Numbers not given count as 0 and those after the fourth are ignored. The 32-bit result type
    // keeps the shifts below unsigned: 1, 3, 0, 0 gives high 0x00010003 and low 0.
    const auto part = [&](std::size_t i) -> std::uint32_t {
      return i < numbers->size() ? (*numbers)[i] : 0;
    };
    const std::uint32_t high = part(0) << 16 | part(1);
    const std::uint32_t low = part(2) << 16 | part(3);
    std::string fixed;
    // The 13 fields of VS_FIXEDFILEINFO, 52 bytes in all. The pair high, low appears twice, as the
    // file version and then the product version. The block's type is 0, binary, so its value
    // length is counted in bytes.
    for (const std::uint32_t field :
         {0xFEEF04BDu, 0x00010000u, high, low, high, low, 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u}) {
      AppendU32(fixed, field);
    }
    block.value = fixed;
    block.valueLength = static_cast<std::uint16_t>(fixed.size());
  }
  return block;
}

// The argument changes the strings alone; the fixed part stays 1.3.0.0. The translation pair
// 0x0409 and 1200 (0x04B0) matches the string table's key 040904B0.
VersionBlock ProgramVersionBlock(const std::u16string& productVersion) {
  VersionBlock translation;
  translation.key = u"Translation";
  translation.type = 0;
  AppendU16(translation.value, 0x0409);
  AppendU16(translation.value, 1200);
  translation.valueLength = 4;
  return VersionInfoBlock(
      std::vector<std::uint16_t>{1, 3, 0, 0},
      {GroupBlock(u"StringFileInfo",
                  {GroupBlock(u"040904B0", {StringBlock(u"CompanyName", u"Ombrix"),
                                            StringBlock(u"FileDescription", u"Tolvane updater"),
                                            StringBlock(u"FileVersion", productVersion),
                                            StringBlock(u"InternalName", u"Tolvane"),
                                            StringBlock(u"OriginalFilename", u"Tolvane.exe"),
                                            StringBlock(u"ProductName", u"Tolvane"),
                                            StringBlock(u"ProductVersion", productVersion)})}),
       GroupBlock(u"VarFileInfo", {translation})});
}

std::string Encode(const VersionBlock& block) {
  std::string bytes(6, '\0');
  bytes += Utf16Le(block.key);
  if (block.keyTerminated) {
    AppendU16(bytes, 0);
    PadTo4(bytes);
  }
  bytes += block.value;
  for (const VersionBlock& child : block.children) {
    // Padding goes before a child and not after the last one, so a block's length normally leaves
    // out the padding that follows it. A child is encoded from its own offset 0, and starting it
    // on a multiple of 4 keeps its inner alignment valid in the parent.
    PadTo4(bytes);
    bytes += Encode(child);
  }
  if (block.lengthCoversPadding) PadTo4(bytes);
  // The length can be stored only now, when the children are in place; the six bytes reserved at
  // the top are filled last.
  PutU16(bytes, 0, block.lengthField.value_or(static_cast<std::uint16_t>(bytes.size())));
  PutU16(bytes, 2, block.valueLength);
  PutU16(bytes, 4, block.type);
  return bytes;
}

PeImage BuildPeImage(const PeImageOptions& options) {
  constexpr std::uint32_t kPeAt = 0x80;
  constexpr std::uint32_t kHeadersSize = 0x200;
  constexpr std::uint32_t kSectionAlignment = 0x1000;
  constexpr std::uint32_t kCodeRva = 0x1000;
  const std::uint16_t optionalSize = options.pe32Plus ? 240 : 224;
  const std::size_t directoriesAt = options.pe32Plus ? 112 : 96;

  PeImage image;
  std::string& b = image.bytes;
  b.assign(kHeadersSize, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  PutU32(b, 0x3C, kPeAt);

  // The resource section: the three tables of the tree, the data entry, the data.
  const auto code = static_cast<std::uint32_t>(options.codeSize);
  const std::uint32_t resourceRva = kCodeRva + AlignUp(code, kSectionAlignment);
  std::string resources;
  // Appends a 24-byte table: a 16-byte header and one 8-byte entry. The three tables therefore
  // start at 0, 24 and 48, the 16-byte data entry at 72 and the version data at 88 plus the
  // padding. A target with its high bit set leads to another table, one without it to the data
  // entry.
  const auto table = [&](std::uint32_t id, std::uint32_t target) {
    resources += std::string(12, '\0');
    AppendU16(resources, 0);  // named entries
    AppendU16(resources, 1);  // numbered entries
    AppendU32(resources, id);
    AppendU32(resources, target);
  };
  table(options.resourceType, 0x80000000u | 24);
  table(1, 0x80000000u | 48);
  table(0x409, 72);
  const std::uint32_t dataAt = 88 + options.dataPadding;
  // The data entry holds an address in the loaded image, unlike the table targets, which count
  // from the start of the section. With the default code size this is 0x2000 + 88.
  AppendU32(resources, resourceRva + dataAt);
  AppendU32(resources, static_cast<std::uint32_t>(options.versionResource.size()));
  AppendU32(resources, 0);
  AppendU32(resources, 0);
  resources.resize(dataAt, '\0');
  resources += options.versionResource;
  const auto resourceSize = static_cast<std::uint32_t>(resources.size());

  image.peHeader = kPeAt;
  b.replace(kPeAt, 4, std::string("PE\0\0", 4));
  PutU16(b, kPeAt + 4, options.pe32Plus ? 0x8664 : 0x014C);
  PutU16(b, kPeAt + 6, 2);
  PutU16(b, kPeAt + 20, optionalSize);
  PutU16(b, kPeAt + 22, options.pe32Plus ? 0x0022 : 0x0102);

  const std::size_t o = image.optionalHeader = kPeAt + 24;
  PutU16(b, o, options.pe32Plus ? 0x20B : 0x10B);
  PutU32(b, o + 4, code);
  PutU32(b, o + 16, kCodeRva);
  PutU32(b, o + 20, kCodeRva);
  if (options.pe32Plus) {
    PutU32(b, o + 28, 0x1);  // image base 0x140000000
  } else {
    PutU32(b, o + 28, 0x400000);
  }
  PutU32(b, o + 32, kSectionAlignment);
  PutU32(b, o + 36, 0x200);
  PutU16(b, o + 48, 6);
  PutU32(b, o + 56, resourceRva + AlignUp(resourceSize, kSectionAlignment));
  PutU32(b, o + 60, kHeadersSize);
  PutU16(b, o + 68, 2);  // the Windows GUI subsystem
  PutU32(b, o + directoriesAt - 4, 16);
  // The resource table is the third data directory, hence index 2 of 8-byte entries. The count of
  // directories sits in the four bytes before the first.
  image.resourceDirectory = o + directoriesAt + 2 * 8;
  PutU32(b, image.resourceDirectory, resourceRva);
  PutU32(b, image.resourceDirectory + 4, resourceSize);

  image.sectionTable = o + optionalSize;
  // Writes a 40-byte section header with the same size in memory and in the file. The name is
  // padded with zeros to 8 bytes and must not be longer.
  const auto section = [&](std::size_t at, const char* name, std::uint32_t size, std::uint32_t rva,
                           std::uint32_t fileOffset) {
    b.replace(at, 8, std::string(name).append(8 - std::string(name).size(), '\0'));
    PutU32(b, at + 8, size);
    PutU32(b, at + 12, rva);
    PutU32(b, at + 16, size);
    PutU32(b, at + 20, fileOffset);
  };
  section(image.sectionTable, ".text", code, kCodeRva, kHeadersSize);
  section(image.sectionTable + 40, ".rsrc", resourceSize, resourceRva, kHeadersSize + code);

  b.append(code, '\xCC');
  // Taken after the code and before the resources are appended, so it equals the .rsrc file
  // offset, 0x200 plus the code size. The offsets below build on it.
  image.resourceSection = b.size();
  image.resourceRva = resourceRva;
  image.nameTable = image.resourceSection + 24;
  image.languageTable = image.resourceSection + 48;
  image.dataEntry = image.resourceSection + 72;
  image.versionResource = image.resourceSection + dataAt;
  b += resources;
  return image;
}

}  // namespace tolvane::testing
