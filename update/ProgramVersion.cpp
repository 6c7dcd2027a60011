#include "update/ProgramVersion.h"

#include <algorithm>
#include <utility>

#include "update/VersionResource.h"

namespace tolvane::update {
namespace {

// The PE/COFF layout: the DOS header names where the PE signature and the COFF
// file header are; the optional header follows them, then the section table.
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeOffsetAt = 0x3C;  // e_lfanew
constexpr std::size_t kPeHeaderSize = 24;  // "PE\0\0" and the COFF file header
// From the signature: the COFF header's NumberOfSections and SizeOfOptionalHeader.
constexpr std::size_t kSectionCountAt = 6;
constexpr std::size_t kOptionalHeaderSizeAt = 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kPe32DataDirectoriesAt = 96;  // NumberOfRvaAndSizes is just before
constexpr std::size_t kPe32PlusDataDirectoriesAt = 112;
constexpr std::size_t kResourceTableIndex = 2;
constexpr std::size_t kDataDirectorySize = 8;
constexpr std::size_t kSectionHeaderSize = 40;
// The Windows loader takes at most 96 sections; real programs have a handful.
constexpr std::size_t kMaxSections = 96;

// The resource tree: directory tables of 16 bytes, each followed by its 8-byte
// entries (named ones first, then numbered ones); an entry's second word is the
// offset of a table one level down when its top bit is set, else of a data entry
// (the data's address, its size, a code page, a reserved word).
constexpr std::size_t kDirectoryTableSize = 16;
constexpr std::size_t kNamedCountAt = 12;
constexpr std::size_t kIdCountAt = 14;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
constexpr std::uint32_t kVersionType = 16;  // RT_VERSION
// More resource types than any program has; the type table is read in one piece.
constexpr std::size_t kMaxTypeEntries = 1024;

std::uint16_t U16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t at) {
  return U16(bytes, at) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

// Reads inside the file and within the size bound, exactly as long as asked.
class BoundedFile {
 public:
  BoundedFile(const FileRangeReader& read, std::uint64_t size) : read_(read), size_(size) {}

  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t size) const {
    if (size == 0 || size > kMaxProgramVersionRead || offset > size_ || size > size_ - offset) {
      return std::nullopt;
    }
    std::optional<std::string> bytes = read_(offset, static_cast<std::size_t>(size));
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
  }

 private:
  const FileRangeReader& read_;
  std::uint64_t size_;
};

// Where image addresses (RVAs) lie in the file: each section's raw data, no further
// than its virtual size.
class SectionMap {
 public:
  static std::optional<SectionMap> Read(const BoundedFile& file, std::uint64_t tableAt,
                                        std::size_t count) {
    if (count == 0 || count > kMaxSections) return std::nullopt;
    const std::optional<std::string> table = file.Read(tableAt, count * kSectionHeaderSize);
    if (!table) return std::nullopt;
    SectionMap map;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = i * kSectionHeaderSize;
      const std::uint32_t virtualSize = U32(*table, at + 8);
      const std::uint32_t rawSize = U32(*table, at + 16);
      map.sections_[i] = {U32(*table, at + 12),
                          virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize),
                          U32(*table, at + 20)};
    }
    map.count_ = count;
    return map;
  }

  // The file offset of the `size` bytes at `rva`, when one section holds them all.
  std::optional<std::uint64_t> FileOffset(std::uint64_t rva, std::uint64_t size) const {
    for (std::size_t i = 0; i < count_; ++i) {
      const Section& s = sections_[i];
      if (rva < s.address) continue;
      const std::uint64_t into = rva - s.address;
      if (into <= s.length && size <= s.length - into) return s.fileOffset + into;
    }
    return std::nullopt;
  }

 private:
  struct Section {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::uint32_t fileOffset = 0;
  };
  std::array<Section, kMaxSections> sections_{};
  std::size_t count_ = 0;
};

struct DirectoryEntry {
  std::uint32_t name = 0;
  std::uint32_t target = 0;
};

// The resource tree, every table and data entry inside the resource table's
// extent; offsets are from its start.
class ResourceTree {
 public:
  ResourceTree(const BoundedFile& file, const SectionMap& sections, std::uint32_t rva,
               std::uint32_t size)
      : file_(file), sections_(sections), rva_(rva), size_(size) {}

  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t size) const {
    if (offset > size_ || size > size_ - offset) return std::nullopt;
    const std::optional<std::uint64_t> at = sections_.FileOffset(rva_ + offset, size);
    if (!at) return std::nullopt;
    return file_.Read(*at, size);
  }

  // The numbered entry `id` of the table at `offset`.
  std::optional<DirectoryEntry> FindId(std::uint64_t offset, std::uint32_t id) const {
    const std::optional<std::string> table = Read(offset, kDirectoryTableSize);
    if (!table) return std::nullopt;
    const std::size_t named = U16(*table, kNamedCountAt);
    const std::size_t numbered = U16(*table, kIdCountAt);
    if (numbered == 0 || numbered > kMaxTypeEntries) return std::nullopt;
    const std::optional<std::string> entries = Read(
        offset + kDirectoryTableSize + named * kDirectoryEntrySize, numbered * kDirectoryEntrySize);
    if (!entries) return std::nullopt;
    for (std::size_t at = 0; at < entries->size(); at += kDirectoryEntrySize) {
      if (U32(*entries, at) == id) return DirectoryEntry{id, U32(*entries, at + 4)};
    }
    return std::nullopt;
  }

  // The first entry, named or numbered, of the table at `offset`.
  std::optional<DirectoryEntry> First(std::uint64_t offset) const {
    const std::optional<std::string> table =
        Read(offset, kDirectoryTableSize + kDirectoryEntrySize);
    if (!table || U16(*table, kNamedCountAt) + U16(*table, kIdCountAt) == 0) return std::nullopt;
    return DirectoryEntry{U32(*table, kDirectoryTableSize), U32(*table, kDirectoryTableSize + 4)};
  }

  // The bytes of the first version resource: type 16, its first name, that name's
  // first language. The walk has exactly these three levels, so a table that points
  // back at itself or up the tree ends it rather than looping.
  std::optional<std::string> VersionResource() const {
    const std::optional<DirectoryEntry> type = FindId(0, kVersionType);
    if (!type || !(type->target & kSubdirectoryBit)) return std::nullopt;
    const std::optional<DirectoryEntry> name = First(type->target & ~kSubdirectoryBit);
    if (!name || !(name->target & kSubdirectoryBit)) return std::nullopt;
    const std::optional<DirectoryEntry> language = First(name->target & ~kSubdirectoryBit);
    if (!language || (language->target & kSubdirectoryBit)) return std::nullopt;

    const std::optional<std::string> dataEntry = Read(language->target, kDataEntrySize);
    if (!dataEntry) return std::nullopt;
    const std::uint32_t dataRva = U32(*dataEntry, 0);
    const std::uint32_t dataSize = U32(*dataEntry, 4);
    // The blocks inside align to 32 bits of the image, so the data must start on one.
    if (dataRva % 4 != 0) return std::nullopt;
    const std::optional<std::uint64_t> at = sections_.FileOffset(dataRva, dataSize);
    if (!at) return std::nullopt;
    return file_.Read(*at, dataSize);
  }

 private:
  const BoundedFile& file_;
  const SectionMap& sections_;
  std::uint64_t rva_;
  std::uint64_t size_;
};

}  // namespace

std::optional<ProgramVersionInfo> ReadProgramVersionInfo(const FileRangeReader& read,
                                                         std::uint64_t fileSize) {
  const BoundedFile file(read, fileSize);
  const std::optional<std::string> dos = file.Read(0, kDosHeaderSize);
  if (!dos || dos->compare(0, 2, "MZ") != 0) return std::nullopt;
  const std::uint64_t peAt = U32(*dos, kPeOffsetAt);
  const std::optional<std::string> pe = file.Read(peAt, kPeHeaderSize);
  if (!pe || pe->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  const std::size_t sectionCount = U16(*pe, kSectionCountAt);
  const std::size_t optionalSize = U16(*pe, kOptionalHeaderSizeAt);

  // The optional header up to the resource table's data directory.
  constexpr std::size_t kLongestNeeded =
      kPe32PlusDataDirectoriesAt + (kResourceTableIndex + 1) * kDataDirectorySize;
  const std::uint64_t optionalAt = peAt + kPeHeaderSize;
  const std::optional<std::string> optional =
      file.Read(optionalAt, std::min(optionalSize, kLongestNeeded));
  if (!optional || optional->size() < 2) return std::nullopt;
  const std::uint16_t magic = U16(*optional, 0);
  std::size_t directoriesAt = 0;
  if (magic == kPe32Magic) {
    directoriesAt = kPe32DataDirectoriesAt;
  } else if (magic == kPe32PlusMagic) {
    directoriesAt = kPe32PlusDataDirectoriesAt;
  } else {
    return std::nullopt;
  }
  const std::size_t resourceAt = directoriesAt + kResourceTableIndex * kDataDirectorySize;
  if (optional->size() < resourceAt + kDataDirectorySize ||
      U32(*optional, directoriesAt - 4) <= kResourceTableIndex) {
    return std::nullopt;
  }
  const std::uint32_t resourceRva = U32(*optional, resourceAt);
  const std::uint32_t resourceSize = U32(*optional, resourceAt + 4);
  if (resourceRva == 0 || resourceSize == 0) return std::nullopt;

  const std::optional<SectionMap> sections =
      SectionMap::Read(file, optionalAt + optionalSize, sectionCount);
  if (!sections) return std::nullopt;
  const std::optional<std::string> resource =
      ResourceTree(file, *sections, resourceRva, resourceSize).VersionResource();
  if (!resource) return std::nullopt;
  return ParseVersionResource(*resource);
}

std::optional<ProgramVersionInfo> ReadProgramVersionInfo(std::string_view file) {
  return ReadProgramVersionInfo(
      [file](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
        if (offset > file.size() || size > file.size() - offset) return std::nullopt;
        return std::string(file.substr(static_cast<std::size_t>(offset), size));
      },
      file.size());
}

std::optional<std::string> ReadProgramVersion(const FileRangeReader& read, std::uint64_t fileSize) {
  std::optional<ProgramVersionInfo> info = ReadProgramVersionInfo(read, fileSize);
  if (!info) return std::nullopt;
  return std::move(info->productVersion);
}

std::optional<std::string> ReadProgramVersion(std::string_view file) {
  std::optional<ProgramVersionInfo> info = ReadProgramVersionInfo(file);
  if (!info) return std::nullopt;
  return std::move(info->productVersion);
}

}  // namespace tolvane::update
