#pragma once
// The version a Windows program says it is: the "ProductVersion" text of its version
// resource. The program is a download not yet trusted, so this reads it as hostile
// bytes: every offset and length is checked before use, each read of the file is
// bounded, the walk has a fixed depth, and anything malformed reads as no version.
// Plain C++ over bytes, so the same reading serves the Windows program, the native
// tools and the fuzzer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::update {

// Exactly `size` bytes of the file from `offset`; nothing when they cannot be read.
// Called only for ranges inside the file size given with it, each at most
// kMaxProgramVersionRead bytes, and at most ten times per file.
using FileRangeReader =
    std::function<std::optional<std::string>(std::uint64_t offset, std::size_t size)>;

// The largest single read, and so the largest version resource taken.
inline constexpr std::size_t kMaxProgramVersionRead = 64 * 1024;

struct ProgramVersionInfo {
  // The "ProductVersion" string of the first string table that has one, as UTF-8;
  // never empty.
  std::string productVersion;
  // The fixed part's product version (dwProductVersionMS and LS as four 16-bit
  // parts, most significant first); nothing when the resource has no fixed part.
  std::optional<std::array<std::uint16_t, 4>> fixedProductVersion;
};

// Reads a PE32 or PE32+ file of `fileSize` bytes through `read`: DOS header, PE
// header, optional header, the resource table's data directory, the section table,
// then the resource tree's first RT_VERSION (16) entry, its first name and first
// language, and the VS_VERSIONINFO block there. Nothing when any of it is malformed,
// truncated, outside its section or the file, absent, or when the string tables name
// no product version (an empty text counts as none).
std::optional<ProgramVersionInfo> ReadProgramVersionInfo(const FileRangeReader& read,
                                                         std::uint64_t fileSize);
// The same over the whole file in memory.
std::optional<ProgramVersionInfo> ReadProgramVersionInfo(std::string_view file);

// Just the product version text.
std::optional<std::string> ReadProgramVersion(const FileRangeReader& read, std::uint64_t fileSize);
std::optional<std::string> ReadProgramVersion(std::string_view file);

}  // namespace tolvane::update
